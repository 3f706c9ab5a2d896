// The rows every portable kernel is built from, written once over the limb
// count L: the 128-bit limb product, the multiply-add step of a row, and the
// square of a residue in 2L limbs. The band kernels (mont_mul_impl.hpp,
// redc.hpp) and the 704-bit ones (arith/scalar) instantiate them.
//
// Up to straight_line_limbs the loops are unrolled in full, so that each
// kernel is straight-line code: with the rows left as loops a 704-bit
// square took twice as long. Wider bands loop over their rows, each row
// unrolled (a square's eight products at a time): in full, their L^2
// products outgrow the op cache, and they took most of the bands' build.
#pragma once

#include "arith/band/residue.hpp"

namespace sorvek::band::detail {

// The widest band whose rows are unrolled in full; sorvek's 704 bits are 11.
inline constexpr int straight_line_limbs = 24;

using limb_product = unsigned __int128;

constexpr mp_limb_t low_word(limb_product p) { return static_cast<mp_limb_t>(p); }
constexpr mp_limb_t high_word(limb_product p) { return static_cast<mp_limb_t>(p >> 64); }

// The low word of a*b + t + carry, with carry set to its high word. The sum
// is at most (2^64-1)^2 + 2(2^64-1) = 2^128-1. t goes in before the carry so
// that only the last addition waits for the column before: that shortens
// the carry chain, the critical path of a row, by about a quarter.
inline mp_limb_t multiply_add(mp_limb_t a, mp_limb_t b, mp_limb_t t, mp_limb_t& carry) {
  const limb_product p = limb_product{a} * b;
  mp_limb_t lo = low_word(p);
  mp_limb_t hi = high_word(p);
  lo += t;
  hi += lo < t;
  lo += carry;
  hi += lo < carry;
  carry = hi;
  return lo;
}

// The low word of a*b + carry, with carry set to its high word: the first
// column of a row, where there is no t to add.
inline mp_limb_t multiply_add(mp_limb_t a, mp_limb_t b, mp_limb_t& carry) {
  const limb_product p = limb_product{a} * b + carry;
  carry = high_word(p);
  return low_word(p);
}

// Row i of the product: t[i..i+L] += x[i]*y, its carry into word i+L,
// which no row before has reached.
template <int L>
inline void multiply_row(double_residue<L>& t, const residue<L>& x, const residue<L>& y, int i) {
  mp_limb_t carry = 0;
#pragma GCC unroll 32
  for (int j = 0; j < L; ++j) t[i + j] = multiply_add(x[i], y[j], t[i + j], carry);
  t[i + L] = carry;
}

// t = x*y, L^2 limb products by rows; row i is the first to reach word
// i+L and leaves its last carry there.
template <int L>
inline void multiply(double_residue<L>& t, const residue<L>& x, const residue<L>& y) {
  mp_limb_t carry = 0;
#pragma GCC unroll 32
  for (int j = 0; j < L; ++j) t[j] = multiply_add(x[0], y[j], carry);
  t[L] = carry;
  if constexpr (L <= straight_line_limbs) {
#pragma GCC unroll 32
    for (int i = 1; i < L; ++i) multiply_row<L>(t, x, y, i);
  } else {
#pragma GCC unroll 1
    for (int i = 1; i < L; ++i) multiply_row<L>(t, x, y, i);
  }
}

// t = x*x: the L(L-1)/2 cross products x[i]*x[j], i < j, once, doubled, and
// the L squares x[i]^2 on the diagonal.
template <int L>
inline void square(double_residue<L>& t, const residue<L>& x) {
  // Cross products, row i adding x[i]*x[j] for j > i at word i+j; row i is
  // the first to reach word i+L, which takes its last carry. Row 0's
  // unrolling is left to the compiler: forced, it made the 704-bit
  // two-limb square about 4% slower.
  mp_limb_t carry = 0;
  for (int j = 1; j < L; ++j) t[j] = multiply_add(x[0], x[j], carry);
  t[L] = carry;
  if constexpr (L <= straight_line_limbs) {
#pragma GCC unroll 32
    for (int i = 1; i < L - 1; ++i) {
      carry = 0;
#pragma GCC unroll 32
      for (int j = i + 1; j < L; ++j) t[i + j] = multiply_add(x[i], x[j], t[i + j], carry);
      t[i + L] = carry;
    }
  } else {
#pragma GCC unroll 1
    for (int i = 1; i < L - 1; ++i) {
      carry = 0;
#pragma GCC unroll 8
      for (int j = i + 1; j < L; ++j) t[i + j] = multiply_add(x[i], x[j], t[i + j], carry);
      t[i + L] = carry;
    }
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

}  // namespace sorvek::band::detail
