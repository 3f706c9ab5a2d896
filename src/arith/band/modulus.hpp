// make_modulus: the L limbs of a candidate N = k*2^n+1 of band L.
//
// Limb 0 holds the 1 (and, in band 2's two-limb shape, the low bits of
// k*2^n); the limbs between it and k*2^n are 0, which the reduction relies
// on and never reads.
#pragma once

#include "arith/band/band.hpp"
#include "arith/band/residue.hpp"
#include "debug_assert.hpp"

#include <cstdint>

namespace sorvek::band {

template <int L>
residue<L> make_modulus(std::uint64_t k, std::uint32_t n) {
  static_assert(L >= least_limbs && L <= greatest_limbs);
  ASSERT(band_of(k, n) == L);
  residue<L> N{};
  if (shape_for(L, n) == modulus_shape::one_limb) {
    N[0] = 1;
    N[L - 1] = k << (n - least_one_limb_n(L));
  } else {
    // The shift lies in 1 to 63; the two limbs hold k*2^(n-64(L-2)).
    const std::uint32_t s = n - limb_bits * (L - 2);
    N[L - 2] = k << s;
    N[L - 1] = k >> (limb_bits - s);
    N[0] |= 1;
  }
  ASSERT(N[L - 1] != 0);
  return N;
}

}  // namespace sorvek::band
