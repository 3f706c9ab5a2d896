// The definitions of the band's mont_mul and mont_sqr (mont_mul.hpp): the
// full product or square in 2L limbs, then one reduction (redc.hpp).
//
// Written once over L. Every loop, the rows' included, is unrolled in full
// (32 is the greatest L), so that each band's kernel is straight-line code:
// with the rows left as loops a 704-bit square took twice as long. Included
// only by the per-band translation units that instantiate them.
#pragma once

#include "arith/band/mont_mul.hpp"
#include "arith/band/redc.hpp"
#include "debug_assert.hpp"

namespace sorvek::band {

namespace detail {

// t = x*y, L^2 limb products by rows. Each row's sum x[i]*y[j] + t[i+j] +
// carry is at most (2^64-1)^2 + 2(2^64-1) = 2^128-1; row i is the first to
// reach word i+L and leaves its last carry there.
template <int L>
inline void multiply(double_residue<L>& t, const residue<L>& x, const residue<L>& y) {
  mp_limb_t carry = 0;
#pragma GCC unroll 32
  for (int j = 0; j < L; ++j) {
    const limb_product p = limb_product{x[0]} * y[j] + carry;
    t[j] = low_word(p);
    carry = high_word(p);
  }
  t[L] = carry;
#pragma GCC unroll 32
  for (int i = 1; i < L; ++i) {
    carry = 0;
#pragma GCC unroll 32
    for (int j = 0; j < L; ++j) {
      const limb_product p = limb_product{x[i]} * y[j] + t[i + j] + carry;
      t[i + j] = low_word(p);
      carry = high_word(p);
    }
    t[i + L] = carry;
  }
}

// t = x*x: the L(L-1)/2 cross products x[i]*x[j], i < j, once, doubled, and
// the L squares x[i]^2 on the diagonal.
template <int L>
inline void square(double_residue<L>& t, const residue<L>& x) {
  // Cross products, row i adding x[i]*x[j] for j > i at word i+j; row i is
  // the first to reach word i+L, which takes its last carry.
  mp_limb_t carry = 0;
#pragma GCC unroll 32
  for (int j = 1; j < L; ++j) {
    const limb_product p = limb_product{x[0]} * x[j] + carry;
    t[j] = low_word(p);
    carry = high_word(p);
  }
  t[L] = carry;
#pragma GCC unroll 32
  for (int i = 1; i < L - 1; ++i) {
    carry = 0;
#pragma GCC unroll 32
    for (int j = i + 1; j < L; ++j) {
      const limb_product p = limb_product{x[i]} * x[j] + t[i + j] + carry;
      t[i + j] = low_word(p);
      carry = high_word(p);
    }
    t[i + L] = carry;
  }
  t[0] = 0;
  t[2 * L - 1] = 0;

  // Doubled, with x[i]^2 added at words 2i and 2i+1. shifted_out is the top
  // bit of the word before, which the doubling moves into the next word.
  mp_limb_t shifted_out = 0;
  carry = 0;
#pragma GCC unroll 32
  for (int i = 0; i < L; ++i) {
    const mp_limb_t w0 = t[2 * i];
    const mp_limb_t w1 = t[2 * i + 1];
    const mp_limb_t d0 = (w0 << 1) | shifted_out;
    const mp_limb_t d1 = (w1 << 1) | (w0 >> 63);
    shifted_out = w1 >> 63;
    const limb_product s = limb_product{x[i]} * x[i];
    limb_product acc = limb_product{d0} + low_word(s) + carry;
    t[2 * i] = low_word(acc);
    acc = limb_product{d1} + high_word(s) + high_word(acc);
    t[2 * i + 1] = low_word(acc);
    carry = high_word(acc);
  }
}

}  // namespace detail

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
