// The bands of the search: which band holds N = k*2^n+1, the exponents and
// multipliers each band admits, and where k*2^n sits among its limbs.
//
// Band L (2 <= L <= 32) holds 2^(64L-64) < N < 2^(64L). With b the bit length
// of k, k*2^n has b+n bits, and for n >= 1 N < 2^(64L) exactly when
// b+n <= 64L (k*2^n is even, 2^(64L)-1 odd), N > 2^(64L-64) exactly when
// b+n > 64L-64. So N's band is ceil((b+n)/64), one bit count deciding it.
#pragma once

#include "arith/band/residue.hpp"

#include <bit>
#include <cstdint>

namespace sorvek::band {

inline constexpr int bits_of_band(int L) { return limb_bits * L; }

// The band of k*2^n+1, or 0 when N <= 2^64 or N >= 2^2048 (no band). k >= 1.
constexpr int band_of(std::uint64_t k, std::uint32_t n) {
  if (k == 0 || n == 0) return 0;  // N <= 2^64
  const std::uint64_t bits = static_cast<std::uint64_t>(std::bit_width(k)) + n;
  const std::uint64_t L = (bits + limb_bits - 1) / limb_bits;
  return L < least_limbs || L > greatest_limbs ? 0 : static_cast<int>(L);
}

// Where k*2^n sits in N. Its top bit lies in limb L-1 and, as k < 2^64 and
// b+n > 64L-64, its lowest bit n in limb L-2 or L-1:
//  - two_limb: 64L-127 <= n <= 64L-65, k*2^n spans limbs L-2 and L-1;
//  - one_limb: 64L-64 <= n <= 64L-1, k*2^n lies in limb L-1 alone.
// Only band 2's two-limb shape (1 <= n <= 63) shares limb 0 with the 1.
enum class modulus_shape { two_limb, one_limb };

constexpr std::uint32_t least_n(int L) { return limb_bits * (L - 2) + 1; }
constexpr std::uint32_t greatest_n(int L) { return limb_bits * L - 1; }
constexpr std::uint32_t least_one_limb_n(int L) { return limb_bits * (L - 1); }

constexpr modulus_shape shape_for(int L, std::uint32_t n) {
  return n >= least_one_limb_n(L) ? modulus_shape::one_limb : modulus_shape::two_limb;
}

// Whether N = 1 (mod 2^64) for every modulus of the shape: then -N^-1 mod
// 2^64 is -1 and the reduction multiplies by k's limbs alone. Not so for
// band 2's two-limb shape, where k*2^n reaches limb 0.
constexpr bool reduces_by_k(int L, modulus_shape shape) {
  return L >= 3 || shape == modulus_shape::one_limb;
}

// The least and greatest odd k < 2^64 whose k*2^n+1 lies in band L, for
// least_n(L) <= n <= greatest_n(L): k has more than 64L-64-n bits and at
// most 64L-n.
constexpr std::uint64_t least_k(int L, std::uint32_t n) {
  const std::uint32_t floor_bits = n >= least_one_limb_n(L) ? 0 : least_one_limb_n(L) - n;
  return floor_bits == 0 ? 1 : (std::uint64_t{1} << floor_bits) + 1;
}
constexpr std::uint64_t greatest_k(int L, std::uint32_t n) {
  const std::uint32_t bits = bits_of_band(L) - n;
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

}  // namespace sorvek::band
