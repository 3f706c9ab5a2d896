// Arithmetic modulo an odd p < 2^63 for the sieves: Montgomery reduction
// with R = 2^64, 2^-n mod p, and the start position of a prime in a run of
// odd multipliers.
//
// REDC(t) = t * 2^-64 mod p for t < p * 2^64. Repeating it on a single word
// walks down the powers of two, so 2^-n costs about n/64 reductions of two
// products each, instead of a square-and-multiply with a division per step.
#pragma once

#include "debug_assert.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvek {

using u128 = unsigned __int128;

// -p^-1 mod 2^64, by Newton's iteration from 5 correct bits ((3p) xor 2).
constexpr std::uint64_t neg_inverse_mod_word(std::uint64_t p) {
  std::uint64_t x = (3 * p) ^ 2;  // p*x = 1 mod 2^5
  for (int i = 0; i < 4; ++i) x *= 2 - p * x;  // 10, 20, 40, 80 bits
  return 0 - x;
}

// t * 2^-64 mod p, for t < p * 2^64 and p odd below 2^63; the result is below p.
inline std::uint64_t redc(u128 t, std::uint64_t p, std::uint64_t p_neg_inv) {
  const std::uint64_t m = static_cast<std::uint64_t>(t) * p_neg_inv;
  // t + m*p is a multiple of 2^64 below 2^128, since p < 2^63.
  const std::uint64_t r = static_cast<std::uint64_t>((t + static_cast<u128>(m) * p) >> 64);
  return r >= p ? r - p : r;
}

// a*b mod p in Montgomery form: a*b*2^-64 mod p, for a, b < p.
inline std::uint64_t mont_mul_word(std::uint64_t a, std::uint64_t b, std::uint64_t p,
                                   std::uint64_t p_neg_inv) {
  return redc(static_cast<u128>(a) * b, p, p_neg_inv);
}

// x[i] = 2^-n mod p[i] for odd p[i] with 3 <= p[i] < 2^63 and any n: with
// n = 64q + r, 1 reduced q times is 2^-64q, and one more reduction of its
// product with 2^(64-r) < 2^64 takes off the last r. No division; each
// lane is a chain of q reductions, about n/64 times the latency of two
// products, and the lanes' chains run side by side so that the products
// of one fill the latency of the others.
template <std::size_t lanes>
inline std::array<std::uint64_t, lanes> inverse_powers_of_two(
    std::uint32_t n, const std::array<std::uint64_t, lanes>& p,
    const std::array<std::uint64_t, lanes>& p_neg_inv) {
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    ASSERT(p[lane] % 2 == 1 && p[lane] >= 3 && p[lane] < (std::uint64_t{1} << 63));
  }
  std::array<std::uint64_t, lanes> x;
  x.fill(1);
  for (std::uint32_t q = n / 64; q > 0; --q) {
    for (std::size_t lane = 0; lane < lanes; ++lane) x[lane] = redc(x[lane], p[lane], p_neg_inv[lane]);
  }
  const std::uint32_t r = n % 64;
  if (r != 0) {
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      x[lane] = redc(static_cast<u128>(x[lane]) << (64 - r), p[lane], p_neg_inv[lane]);
    }
  }
  return x;
}

// 2^-n mod p for one odd p with 3 <= p < 2^63.
inline std::uint64_t inverse_power_of_two(std::uint32_t n, std::uint64_t p,
                                          std::uint64_t p_neg_inv) {
  return inverse_powers_of_two<1>(n, {p}, {p_neg_inv})[0];
}

// k mod p for p from 2^20 to 2^44, without an integer division: the
// quotient from the double reciprocal is off by at most one either way,
// since k/p is below 2^44 and off by a few 2^-53 of itself, under 2^-7. A double division is
// pipelined where a 64-bit integer one is not.
inline std::uint64_t remainder_by_reciprocal(std::uint64_t k, std::uint64_t p, double p_reciprocal) {
  ASSERT(p > (std::uint64_t{1} << 20) && p <= (std::uint64_t{1} << 44));
  const auto q = static_cast<std::uint64_t>(static_cast<double>(k) * p_reciprocal);
  std::uint64_t r = k - q * p;            // in (-p, 2p), modulo 2^64
  if (static_cast<std::int64_t>(r) < 0) r += p;
  if (r >= p) r -= p;
  return r;
}

// The least i >= 0 with p | (k0+2i)*2^n+1, given t = 2^-n mod p and
// r = k0 mod p: 2i is -t - r modulo p, halved modulo p. Lies between 0 and
// p-1. Branch-free: the parity of u is random from prime to prime.
inline std::uint64_t first_multiple_index(std::uint64_t t, std::uint64_t r, std::uint64_t p) {
  ASSERT(t >= 1 && t < p && r < p);
  // t is never 0, so 2p - t - r lies in (0, 2p); u is it brought below p.
  const std::uint64_t v = 2 * p - t - r;
  const std::uint64_t u = v >= p ? v - p : v;  // -2^-n - k0 mod p
  // u/2 when u is even, (u+p)/2 when it is odd.
  return (u >> 1) + ((0 - (u & 1)) & ((p >> 1) + 1));
}

}  // namespace sorvek
