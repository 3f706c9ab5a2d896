// The definitions of mont_mul_adx and mont_sqr_adx (mont_mul_adx.hpp): the
// full product or square in 2L words by mulx/adcx/adox rows, then the
// reduction by k, fully reduced as the portable kernels' are, so the limbs
// are theirs.
//
// mulx leaves the flags alone, and adcx and adox carry through CF and OF
// only, so each row runs two carry chains, the low words of the products on
// CF and the high words on OF, where the portable row serialises one. The
// reduction takes its quotient in closed form (Q = T*(M-1) mod R for
// N = 1+M, M^2 = 0 mod R), so that Q*k is one row (two for a two-limb k)
// instead of a chain of L dependent digits: L or 2L products. Band 2's
// two-limb shape, where N is not 1 mod 2^64, and band 3's, where M^2 is
// not 0 mod R, keep the rows of redc.hpp.
//
// The rows are straight-line assembly that mont_adx_gen.py writes for the
// band: BAND_MUL_ROWS, BAND_SQR_ROWS, BAND_REDC_ONE_LIMB and, from 4 limbs,
// BAND_REDC_TWO_LIMB. The translation unit that includes this header
// includes them first (band_adx_instance.cpp.in). The squares of bands 2
// and 4 in the one-limb shape, the searches' chains, keep every word in
// registers instead (mont_mul_adx_registers.hpp).
#pragma once

#include "arith/band/mont_mul_adx.hpp"
#include "arith/band/mont_mul_adx_registers.hpp"
#include "arith/band/redc.hpp"
#include "debug_assert.hpp"

#ifndef __x86_64__
#error "the band's mulx/adx rows are written for x86-64"
#endif

namespace sorvek::band {

namespace detail {

// t = x*y, L^2 products. held0 to held4 keep the middle words of t
// (mont_adx_gen.py, held_words).
template <int L>
inline void multiply_adx(double_residue<L>& t, const residue<L>& x, const residue<L>& y) {
  mp_limb_t lo, ha, hb, word, zero, held0, held1, held2, held3, held4;
  asm volatile(BAND_MUL_ROWS
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word), [zero] "=&r"(zero),
        [held0] "=&r"(held0), [held1] "=&r"(held1), [held2] "=&r"(held2),
        [held3] "=&r"(held3), [held4] "=&r"(held4)
      : [t] "r"(t.data()), [x] "r"(x.data()), [y] "r"(y.data())
      // The memory clobber stands for the words read and written (here t,
      // x and y): as memory operands of their own, a build without
      // optimisation would want registers for their addresses too, and the
      // rows leave none. So in every statement of this file, each volatile,
      // since its results are in memory alone.
      : "rdx", "cc", "memory");
}

// t = x*x: L(L-1)/2 cross products, doubled, and L squares.
template <int L>
inline void square_adx(double_residue<L>& t, const residue<L>& x) {
  mp_limb_t lo, ha, hb, word, zero, held0, held1, held2, held3, held4;
  asm volatile(BAND_SQR_ROWS
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),
        [zero] "=&r"(zero), [held0] "=&r"(held0), [held1] "=&r"(held1), [held2] "=&r"(held2),
        [held3] "=&r"(held3), [held4] "=&r"(held4)
      : [t] "r"(t.data()), [x] "r"(x.data())
      : "rdx", "cc", "memory");
}

// r = t*R^-1 mod N, fully reduced; t is overwritten. t < N*R.
template <int L, modulus_shape shape>
inline void redc_adx(residue<L>& r, double_residue<L>& t, const residue<L>& N) {
  ASSERT(N[0] == 1 || (L == 2 && shape == modulus_shape::two_limb));
  // P = Q*k in L+2 words, then the borrow of Q.
  std::array<mp_limb_t, L + 3> p;
  mp_limb_t lo, ha, hb, word, zero, w0;
  if constexpr (shape == modulus_shape::one_limb) {
    asm volatile(BAND_REDC_ONE_LIMB
        : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),
          [zero] "=&r"(zero), [w0] "=&r"(w0)
        : [t] "r"(t.data()), [N] "r"(N.data()), [r] "r"(r.data()), [p] "r"(p.data())
        : "rdx", "cc", "memory");
  } else {
#ifdef BAND_REDC_TWO_LIMB
    mp_limb_t w1;
    asm volatile(BAND_REDC_TWO_LIMB
        : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),
          [zero] "=&r"(zero), [w0] "=&r"(w0), [w1] "=&r"(w1)
        : [t] "r"(t.data()), [N] "r"(N.data()), [r] "r"(r.data()), [p] "r"(p.data())
        : "rdx", "cc", "memory");
#else
    redc<L, shape>(r, t, N);
#endif
  }
}

}  // namespace detail

// r is written only by the reduction, after the last read of x and y.
template <int L, modulus_shape shape>
void mont_mul_adx(residue<L>& r, const residue<L>& x, const residue<L>& y, const residue<L>& N) {
  ASSERT(&r != &N);
  double_residue<L> t;
  detail::multiply_adx<L>(t, x, y);
  detail::redc_adx<L, shape>(r, t, N);
}

template <int L, modulus_shape shape>
void mont_sqr_adx(residue<L>& r, const residue<L>& x, const residue<L>& N) {
  ASSERT(&r != &N);
  double_residue<L> t;
  if constexpr (detail::squares_in_registers<L, shape>) {
    ASSERT(N[0] == 1);
    r = x;
    detail::square_repeatedly_in_registers<L>(r, 1, N);
    return;
  }
  detail::square_adx<L>(t, x);
  detail::redc_adx<L, shape>(r, t, N);
}

template <int L, modulus_shape shape>
void mont_sqr_repeatedly_adx(residue<L>& t, std::uint32_t count, const residue<L>& N) {
  ASSERT(&t != &N);
  double_residue<L> s;
  if constexpr (detail::squares_in_registers<L, shape>) {
    ASSERT(N[0] == 1);
    if (count == 0) return;
    detail::square_repeatedly_in_registers<L>(t, count, N);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    detail::square_adx<L>(s, t);
    detail::redc_adx<L, shape>(t, s, N);
  }
}

template <int L, modulus_shape shape>
void mont_sqr_pair_repeatedly_adx(residue<L>& t, residue<L>& u, std::uint32_t count,
                                  const residue<L>& N, const residue<L>& Nu) {
  ASSERT(&t != &u && &t != &N && &t != &Nu && &u != &N && &u != &Nu);
  if constexpr (detail::squares_in_registers<L, shape>) {
    ASSERT(N[0] == 1 && Nu[0] == 1);
    detail::square_pair_repeatedly_in_registers<L>(t, u, count, N, Nu);
  } else {
    // A square of each chain in turn: one square's rows and reduction
    // form a chain of carries about as long as its instructions are many,
    // so the other chain's square, independent, runs in its shadow.
    double_residue<L> s, v;
    for (std::uint32_t i = 0; i < count; ++i) {
      detail::square_adx<L>(s, t);
      detail::redc_adx<L, shape>(t, s, N);
      detail::square_adx<L>(v, u);
      detail::redc_adx<L, shape>(u, v, Nu);
    }
  }
}

}  // namespace sorvek::band
