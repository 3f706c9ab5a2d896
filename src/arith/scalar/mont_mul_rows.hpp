// The rows of the sparse Montgomery multiplication shared by both variants.
//
// Operand scanning: row i adds x[i]*y and q*N to the accumulator T and shifts
// it down one word. N = 1 (mod 2^64), so -N^-1 mod 2^64 is -1 and the row
// digit q is just the negated low word of T + x[i]*y[0]; no inverse is stored.
// Of q*N only the nonzero limbs count: q*1 at word 0, which makes word 0
// exactly 0 or 2^64 and so contributes only the carry (w != 0); q*N[9] at
// words 9-10 (two-limb shape only); q*N[10] at words 10-11. That is 12 or 13
// products per row, instead of the 23 a general 11-limb modulus needs.
//
// Internal to the mont_mul_* files; callers use mont_mul.hpp.
#pragma once

#include "arith/band/limb_rows.hpp"
#include "arith/residue704.hpp"
#include "debug_assert.hpp"

namespace sorvek::detail {

using band::detail::high_word;
using band::detail::limb_product;
using band::detail::low_word;
using band::detail::multiply_add;

// Accumulator of one multiplication: words 0 to 10 and the overflow word 11,
// which stays 0 or 1 because T < y + N < 2^705 after every row.
using accumulator = std::array<mp_limb_t, residue_limbs + 1>;

// One row: T = (T + xi*y + q*N) / 2^64. With first_row the accumulator is
// taken as zero and not read. The two-limb shape adds the q*N[9] term.
template <bool first_row, modulus_shape shape>
inline void mont_row(accumulator& t, mp_limb_t xi, const residue704& y, mp_limb_t n9,
                     mp_limb_t n10) {
  constexpr bool two_limb = shape == modulus_shape::two_limb;
  auto t_word = [&t](int j) -> mp_limb_t { return first_row ? 0 : t[j]; };

  // Column 0. Its sum is at most (2^64-1)^2 + 2^64-1, so its high word is at
  // most 2^64-2 and the extra carry of q*1 still fits in the carry word.
  limb_product acc = limb_product{xi} * y[0] + t_word(0);
  const mp_limb_t w = low_word(acc);
  const mp_limb_t q = 0 - w;
  mp_limb_t carry = high_word(acc) + (w != 0);

  // Columns 1 to 10 of T + xi*y, the shift done in place: column j's word
  // goes to T[j-1], which column j-1 has already read.
#pragma GCC unroll 10
  for (int j = 1; j < residue_limbs; ++j) t[j - 1] = multiply_add(xi, y[j], t_word(j), carry);
  // Column 11 and its carry, column 12.
  acc = limb_product{t_word(11)} + carry;
  t[10] = low_word(acc);
  t[11] = high_word(acc);

  // The q*N terms, at columns 9 to 11 (now words 8 to 10).
  const limb_product q_n10 = limb_product{q} * n10;
  if constexpr (two_limb) {
    const limb_product q_n9 = limb_product{q} * n9;
    acc = limb_product{t[8]} + low_word(q_n9);
    t[8] = low_word(acc);
    acc = limb_product{t[9]} + high_word(q_n9) + low_word(q_n10) + high_word(acc);
  } else {
    acc = limb_product{t[9]} + low_word(q_n10);
  }
  t[9] = low_word(acc);
  acc = limb_product{t[10]} + high_word(q_n10) + high_word(acc);
  t[10] = low_word(acc);
  t[11] += high_word(acc);
}

// dst = T - N when T >= N, else T: the final reduction of a product.
// T = (x*y + Q*N) / 2^704 < x*y/2^704 + N < 2N when one operand is below
// N, so one conditional subtraction over all twelve words reduces it fully.
// Word 11 can be 1 for a one-limb N close to 2^704, so it takes part.
// The subtraction is done unconditionally and selected by its borrow,
// which keeps the final step free of a data-dependent branch.
inline void reduce_once(residue704& dst, const accumulator& t, mp_limb_t n9, mp_limb_t n10) {
  accumulator d;
  mp_limb_t borrow = 0;
  for (int j = 0; j < residue_limbs + 1; ++j) {
    const mp_limb_t nj = j == 0 ? 1 : j == 9 ? n9 : j == 10 ? n10 : 0;
    const limb_product diff = limb_product{t[j]} - nj - borrow;
    d[j] = low_word(diff);
    borrow = high_word(diff) & 1;
  }
  const mp_limb_t keep_difference = borrow - 1;  // all ones when T >= N
  for (int j = 0; j < residue_limbs; ++j) {
    dst[j] = (d[j] & keep_difference) | (t[j] & ~keep_difference);
  }
}

// dst = x*y*2^-704 mod N, fully reduced. dst is written only after the last
// read of x and y, which is what lets it be either operand or both.
template <modulus_shape shape>
inline void mont_mul_sparse(residue704& dst, const residue704& x, const residue704& y,
                            const residue704& N) {
  constexpr bool two_limb = shape == modulus_shape::two_limb;
  ASSERT(N[0] == 1 && N[10] != 0);
  ASSERT(two_limb || N[9] == 0);
  ASSERT(&dst != &N);
  const mp_limb_t n9 = two_limb ? N[9] : 0;
  const mp_limb_t n10 = N[10];

  accumulator t;
  mont_row<true, shape>(t, x[0], y, n9, n10);
  for (int i = 1; i < residue_limbs; ++i) {
    mont_row<false, shape>(t, x[i], y, n9, n10);
  }

  reduce_once(dst, t, n9, n10);
}

}  // namespace sorvek::detail
