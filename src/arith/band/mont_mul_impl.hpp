// The definitions of the band's mont_mul and mont_sqr (mont_mul.hpp): the
// full product or square in 2L limbs (limb_rows.hpp), then one reduction
// (redc.hpp). Included only by the per-band translation units that
// instantiate them.
#pragma once

#include "arith/band/limb_rows.hpp"
#include "arith/band/mont_mul.hpp"
#include "arith/band/redc.hpp"
#include "debug_assert.hpp"

namespace sorvek::band {

// T = x*y < N*R when one operand is below N, as the reduction needs. r is
// written only by the reduction, after the last read of x and y.
template <int L, modulus_shape shape>
void mont_mul(residue<L>& r, const residue<L>& x, const residue<L>& y, const residue<L>& N) {
  ASSERT(&r != &N);
  double_residue<L> t;
  detail::multiply<L>(t, x, y);
  detail::redc<L, shape>(r, t, N);
}

template <int L, modulus_shape shape>
void mont_sqr(residue<L>& r, const residue<L>& x, const residue<L>& N) {
  ASSERT(&r != &N);
  double_residue<L> t;
  detail::square<L>(t, x);
  detail::redc<L, shape>(r, t, N);
}

}  // namespace sorvek::band
