// residue<L>: a number below 2^(64*L) in L 64-bit limbs, least significant
// first, for the bands of 2 to 32 limbs. It holds a candidate modulus
// N = k*2^n+1 of band L and every residue modulo N, fully reduced below N,
// so that two residues are equal exactly when their limbs are.
//
// The layout is std::array<mp_limb_t, L>, the type of residue704 at L = 11,
// so that the 704-bit case can be residue<11> under its own name.
#pragma once

#include <gmp.h>

#include <array>
#include <cstdint>

namespace sorvek::band {

static_assert(sizeof(mp_limb_t) == 8, "the arithmetic assumes 64-bit limbs");

inline constexpr int limb_bits = 64;

// The band limb counts: band L holds 2^(64L-64) < N < 2^(64L).
inline constexpr int least_limbs = 2;
inline constexpr int greatest_limbs = 32;

template <int L>
using residue = std::array<mp_limb_t, L>;

// A product or square before reduction, and the numerator v*2^(64L) whose
// remainder by N is the Montgomery form of v: 2L limbs.
template <int L>
using double_residue = std::array<mp_limb_t, 2 * L>;

// The plain number 1: multiplying by it takes a residue out of Montgomery form.
template <int L>
inline constexpr residue<L> plain_one = [] {
  residue<L> one{};
  one[0] = 1;
  return one;
}();

}  // namespace sorvek::band
