// The first multiples of deep primes in a segment, lanes primes at a time:
// first[j] = the least i >= 0 with p | (k0+2i)*2^n+1 for p = primes[j],
// written once over a set of lane operations L (52-bit multiply-adds,
// 64-bit integer and double lanes), so that the intrinsics and the
// portable rendering the tests run are the same arithmetic.
//
// Per lane, with R = 2^52 and p odd, 2^20 < p <= deep_max_bound < 2^52:
//   p' = -p^-1 mod R                 Newton's iteration, 5 -> 80 bits
//   x  = 1 * R^-q, n = 52q + s       q reductions of one digit each
//   t  = x * 2^(52-s) * R^-1         one reduction of two digits: 2^-n mod p
//   r  = k0 - floor(k0/p)*p          quotient from the doubles, off by <= 1
//   i  = (-t - r) / 2 mod p
// The reductions are a chain of two dependent multiply-adds per 52 bits of
// n; group_vectors registers run side by side so that the multiply-add
// units, not their latency, bound the setup.
#pragma once

#include "config.hpp"
#include "debug_assert.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

// The target attribute of the intrinsics' rendering, which defines it
// before including this header; none for the portable one.
#ifndef SORVEK_DEEP_TARGET
#define SORVEK_DEEP_TARGET
#endif

namespace sorvek {

// The most a deep prime may be for the lane arithmetic: every value,
// quotient included, fits the 52 bits the multiply-adds read, and k0/p
// below 2^44 keeps the double quotient within one of the true one.
inline constexpr std::uint64_t deep_lanes_max_prime = std::uint64_t{1} << 44;
static_assert(deep_max_bound <= deep_lanes_max_prime, "deep primes beyond the lanes' bound");

// What the setups of one segment share: k0 as an integer and as the
// nearest double, and n = 52q + s.
struct deep_lane_segment {
  std::uint64_t k0;
  std::uint64_t k0_double_bits;  // std::bit_cast of the double nearest k0
  std::uint32_t q;
  std::uint32_t s;
};

inline deep_lane_segment make_deep_lane_segment(std::uint64_t k0, std::uint32_t n) {
  return {k0, std::bit_cast<std::uint64_t>(static_cast<double>(k0)), n / 52, n % 52};
}

// first[0..L::lanes * deep_setup_group_vectors) for as many primes from
// primes. No other input or output is touched; first may not alias primes.
template <class L>
inline SORVEK_DEEP_TARGET void deep_first_multiples_group(std::uint64_t* first, const std::uint64_t* primes,
                                       const deep_lane_segment& seg) {
  using reg = typename L::reg;
  constexpr std::size_t G = deep_setup_group_vectors;
  constexpr int W = L::lanes;
  for (std::size_t j = 0; j < G * W; ++j) {
    ASSERT(primes[j] % 2 == 1 && primes[j] > (std::uint64_t{1} << 20) &&
           primes[j] <= deep_lanes_max_prime);
  }
  const reg zero = L::broadcast(0);
  const reg one = L::broadcast(1);
  const reg two = L::broadcast(2);
  const reg low52 = L::broadcast((std::uint64_t{1} << 52) - 1);
  const reg magic = L::broadcast(0x4330000000000000);  // the double 2^52
  reg p[G], pn[G], x[G];
  for (std::size_t g = 0; g < G; ++g) {
    p[g] = L::load(primes + g * W);
    // p*v = 1 mod 2^5, then each step doubles the correct bits; the
    // multiply-adds read the low 52 bits, so 2 - p*v needs no mask.
    reg v = L::xor_(L::add(p[g], L::add(p[g], p[g])), two);
    for (int step = 0; step < 4; ++step) {
      v = L::madd_lo(zero, v, L::sub(two, L::madd_lo(zero, p[g], v)));
    }
    pn[g] = L::and_(L::sub(zero, v), low52);  // -p^-1 mod 2^52
    x[g] = one;
  }
  // x <- x * 2^-52: m = x*p' mod R makes x + m*p = 0 mod R, and since
  // 0 < x < p both x and lo(m*p) are below R and sum to exactly R: the
  // quotient is hi(m*p) + 1, in [1, p).
  for (std::uint32_t step = 0; step < seg.q; ++step) {
    for (std::size_t g = 0; g < G; ++g) {
      const reg m = L::madd_lo(zero, x[g], pn[g]);
      x[g] = L::madd_hi(one, m, p[g]);
    }
  }
  const reg k0 = L::broadcast(seg.k0);
  const reg k0d = L::broadcast(seg.k0_double_bits);
  for (std::size_t g = 0; g < G; ++g) {
    // y = x * 2^(52-s) = yh*R + yl < p*R; its reduction, 2^-n mod p, is
    // yh + hi(m*p) + the carry out of yl + lo(m*p) (0 or 1), below 2p.
    const reg yh = L::shr_var(x[g], seg.s);
    const reg yl = L::and_(L::shl_var(x[g], 52 - seg.s), low52);
    const reg m = L::madd_lo(zero, yl, pn[g]);
    const reg carry = L::template shr<52>(L::madd_lo(yl, m, p[g]));
    reg t = L::add(L::madd_hi(yh, m, p[g]), carry);
    t = L::min(t, L::sub(t, p[g]));  // in [1, p): 2^-n is not 0 mod p
    // k0 mod p: p < 2^52 is exact as a double (p's bits under 2^52's
    // exponent, less 2^52); k0/p < 2^44 rounds to within 2^-7 of the true
    // quotient, and 2^52 added rounds it to an integer in the mantissa.
    const reg pd = L::fsub(L::or_(p[g], magic), magic);
    const reg qd = L::fadd(L::fdiv(k0d, pd), magic);
    const reg qi = L::and_(qd, low52);  // floor(k0/p) - 1, + 0 or + 1
    // r = k0 - qi*p modulo 2^64, in [-p, 2p), then brought into [0, p):
    // min(r, r+p) lifts a negative r, min(r, r-p) lowers one above p.
    const reg qp_lo = L::madd_lo(zero, qi, p[g]);
    const reg qp_hi = L::template shl<52>(L::madd_hi(zero, qi, p[g]));
    reg r = L::sub(L::sub(k0, qp_lo), qp_hi);
    r = L::min(r, L::add(r, p[g]));
    r = L::min(r, L::sub(r, p[g]));
    // u = -t - r mod p from 2p - t - r in (0, 2p); i = u/2 mod p: u/2 when
    // u is even, (u+p)/2 = u>>1 + (p>>1) + 1 when it is odd.
    reg u = L::sub(L::sub(L::add(p[g], p[g]), t), r);
    u = L::min(u, L::sub(u, p[g]));
    const reg half_p = L::add(L::template shr<1>(p[g]), one);
    const reg odd = L::sub(zero, L::and_(u, one));
    L::store(first + g * W, L::add(L::template shr<1>(u), L::and_(odd, half_p)));
  }
}

// first[j], j < count <= L::lanes * deep_setup_group_vectors, for as many
// primes: a short group repeats its last prime, so every lane computes.
template <class L>
inline SORVEK_DEEP_TARGET void deep_first_multiples_lanes(std::uint64_t* first,
                                                          const std::uint64_t* primes,
                                                          std::size_t count,
                                                          const deep_lane_segment& seg) {
  constexpr std::size_t group = L::lanes * deep_setup_group_vectors;
  ASSERT(count >= 1 && count <= group);
  if (count == group) {
    deep_first_multiples_group<L>(first, primes, seg);
    return;
  }
  std::uint64_t padded[group], padded_first[group];
  for (std::size_t j = 0; j < group; ++j) padded[j] = primes[j < count ? j : count - 1];
  deep_first_multiples_group<L>(padded_first, padded, seg);
  for (std::size_t j = 0; j < count; ++j) first[j] = padded_first[j];
}

}  // namespace sorvek
