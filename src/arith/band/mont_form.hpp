// The ways into and out of Montgomery form at R = 2^(64L).
//
// Into it by N's form k*2^n+1 (form_reduce.hpp): the numerator v*R gives
// v*R mod N by single-limb divisions by k, where a division by N would
// invert N's top limb and take a quotient row per limb; at 128 bits that
// division was a tenth of a search. Out of it by a product with 1.
#pragma once

#include "arith/band/mont_mul_adx.hpp"
#include "arith/band/residue.hpp"
#include "arith/form_reduce.hpp"
#include "debug_assert.hpp"

#include <gmp.h>

#include <cstdint>

namespace sorvek::band {

// r = numerator mod N for a numerator of L <= nn <= 2L limbs, fully
// reduced. r must not overlap the numerator or N.
template <int L>
inline void to_mont(residue<L>& r, const mp_limb_t* numerator, mp_size_t nn,
                    const residue<L>& N) {
  ASSERT(nn >= L && nn <= 2 * L);
  ASSERT(N[L - 1] != 0);
  mul_2exp_mod_form<L>(r, numerator, nn, 0, N);
}

// to_mont of a pair, r[j] = numerator[j] mod N[j], the two side by side
// (mul_2exp_mod_form_lanes), so that their divisions by k overlap. r must
// not overlap a numerator.
template <int L>
inline void to_mont_pair(residue<L>& r0, residue<L>& r1, const mp_limb_t* numerator0,
                         const mp_limb_t* numerator1, mp_size_t nn, const residue<L>& N0,
                         const residue<L>& N1) {
  ASSERT(nn >= L && nn <= 2 * L);
  const modulus_form f0 = form_of<L>(N0), f1 = form_of<L>(N1);
  ASSERT(f0.n == f1.n);
  const mp_limb_t* const numerators[2] = {numerator0, numerator1};
  const std::uint64_t k[2] = {f0.k, f1.k};
  const residue<L> N[2] = {N0, N1};
  residue<L> r[2];
  mul_2exp_mod_form_lanes<L, 2>(r, numerators, nn, 0, k, f0.n, N, 2);
  r0 = r[0];
  r1 = r[1];
}

// r = v*R mod N, the Montgomery form of any v < R. r may be v.
template <int L>
inline void to_mont(residue<L>& r, const residue<L>& v, const residue<L>& N) {
  double_residue<L> numerator{};
  for (int i = 0; i < L; ++i) numerator[L + i] = v[i];
  to_mont<L>(r, numerator.data(), 2 * L, N);
}

// r = r*R^-1 mod N: the plain value of a residue held in Montgomery form.
// Any r < R, since 1 < N. On the kernel given, the portable rows unless told.
template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
inline void from_mont(residue<L>& r, const residue<L>& N) {
  mont_mul_with<L, shape, kernel>(r, plain_one<L>, r, N);
}

}  // namespace sorvek::band
