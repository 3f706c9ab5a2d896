// The definitions of mont_mul_adx and mont_sqr_adx (mont_mul_adx.hpp): the
// full product or square in 2L words by mulx/adcx/adox rows, then the
// band's reduction (redc.hpp), the same as the portable kernels'.
//
// mulx leaves the flags alone, and adcx and adox carry through CF and OF
// only, so each row runs two carry chains, the low words of the products on
// CF and the high words on OF, where the portable row serialises one. The
// rows are straight-line assembly, BAND_MUL_ROWS and BAND_SQR_ROWS, that
// mont_adx_gen.py writes for the band; the translation unit that includes
// this header includes them first (band_adx_instance.cpp.in).
#pragma once

#include "arith/band/mont_mul_adx.hpp"
#include "arith/band/redc.hpp"
#include "debug_assert.hpp"

#ifndef __x86_64__
#error "the band's mulx/adx rows are written for x86-64"
#endif

namespace sorvek::band {

namespace detail {

// t = x*y, L^2 products.
template <int L>
inline void multiply_adx(double_residue<L>& t, const residue<L>& x, const residue<L>& y) {
  mp_limb_t lo, ha, hb, word, zero;
  asm(BAND_MUL_ROWS
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word), [zero] "=&r"(zero),
        "=m"(t)
      : [t] "r"(t.data()), [x] "r"(x.data()), [y] "r"(y.data()), "m"(x), "m"(y)
      : "rdx", "cc");
}

// t = x*x: L(L-1)/2 cross products, doubled, and L squares.
template <int L>
inline void square_adx(double_residue<L>& t, const residue<L>& x) {
  mp_limb_t lo, ha, hb, hi, word, zero;
  asm(BAND_SQR_ROWS
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [hi] "=&r"(hi), [word] "=&r"(word),
        [zero] "=&r"(zero), "=m"(t)
      : [t] "r"(t.data()), [x] "r"(x.data()), "m"(x)
      : "rdx", "cc");
}

}  // namespace detail

// r is written only by the reduction, after the last read of x and y.
template <int L, modulus_shape shape>
void mont_mul_adx(residue<L>& r, const residue<L>& x, const residue<L>& y, const residue<L>& N) {
  ASSERT(&r != &N);
  double_residue<L> t;
  detail::multiply_adx<L>(t, x, y);
  detail::redc<L, shape>(r, t, N);
}

template <int L, modulus_shape shape>
void mont_sqr_adx(residue<L>& r, const residue<L>& x, const residue<L>& N) {
  ASSERT(&r != &N);
  double_residue<L> t;
  detail::square_adx<L>(t, x);
  detail::redc<L, shape>(r, t, N);
}

}  // namespace sorvek::band
