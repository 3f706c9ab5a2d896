// residue704: the band residue of eleven limbs (arith/band/residue.hpp), a
// number below 2^704 least significant limb first. It holds a candidate
// modulus N = k*2^n+1 (2^640 < N < 2^704) and every residue modulo N, always
// fully reduced below N, so that two residues are equal exactly when their
// limbs are.
#pragma once

#include "arith/band/band.hpp"
#include "arith/band/residue.hpp"
#include "arith/band_limits.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

inline constexpr int residue_limbs = 11;
using residue704 = band::residue<residue_limbs>;
static_assert(residue_limbs * band::limb_bits == band_high_bits);

// A value v < 2^704 laid out as the numerator v*2^704: limbs 0 to 10 zero,
// v in limbs 11 to 21. Its remainder by N is the Montgomery form of v.
inline constexpr int numerator_limbs = 2 * residue_limbs;
using mont_numerator = band::double_residue<residue_limbs>;

// The Montgomery radix R = 2^704 in twelve limbs: its remainder by N is the
// Montgomery form of 1.
inline constexpr std::array<mp_limb_t, residue_limbs + 1> mont_radix = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The plain number 1: multiplying by it takes a residue out of Montgomery form.
inline constexpr residue704 plain_one = band::plain_one<residue_limbs>;

// Where k*2^n sits in N: for least_n <= n <= greatest_two_limb_n it spans
// limbs 9 and 10, for least_one_limb_n <= n <= greatest_n it lies in limb 10
// alone. Fixed for a run by n.
using band::modulus_shape;

constexpr modulus_shape shape_for(std::uint32_t n) { return band::shape_for(residue_limbs, n); }

static_assert(band::least_n(residue_limbs) == least_n &&
              band::greatest_n(residue_limbs) == greatest_n &&
              band::least_one_limb_n(residue_limbs) == least_one_limb_n);

}  // namespace sorvek
