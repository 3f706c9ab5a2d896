// residue704: a number below 2^704 in eleven 64-bit limbs, least significant
// first. It holds a candidate modulus N = k*2^n+1 (2^640 < N < 2^704) and every
// residue modulo N, always fully reduced below N, so that two residues are
// equal exactly when their limbs are.
#pragma once

#include "arith/band_limits.hpp"

#include <gmp.h>

#include <array>
#include <cstdint>

namespace sorvek {

static_assert(sizeof(mp_limb_t) == 8, "the arithmetic assumes 64-bit limbs");

inline constexpr int residue_limbs = 11;
using residue704 = std::array<mp_limb_t, residue_limbs>;
static_assert(residue_limbs * 64 == band_high_bits);

// A value v < 2^704 laid out as the numerator v*2^704: limbs 0 to 10 zero,
// v in limbs 11 to 21. Its remainder by N is the Montgomery form of v.
inline constexpr int numerator_limbs = 2 * residue_limbs;
using mont_numerator = std::array<mp_limb_t, numerator_limbs>;

// The Montgomery radix R = 2^704 in twelve limbs: its remainder by N is the
// Montgomery form of 1.
inline constexpr std::array<mp_limb_t, residue_limbs + 1> mont_radix = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The plain number 1: multiplying by it takes a residue out of Montgomery form.
inline constexpr residue704 plain_one = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Where k*2^n sits in N. For least_n <= n <= greatest_two_limb_n it spans
// limbs 9 and 10; for least_one_limb_n <= n <= greatest_n it lies in limb 10
// alone. Fixed for a run by n.
enum class modulus_shape { two_limb, one_limb };

constexpr modulus_shape shape_for(std::uint32_t n) {
  return n >= least_one_limb_n ? modulus_shape::one_limb : modulus_shape::two_limb;
}

}  // namespace sorvek
