// The Montgomery reductions of a band: r = T*2^(-64L) mod N for a 2L-limb
// T < N*2^(64L), fully reduced. Internal to the band's multiplication and
// squaring (mont_mul_impl.hpp).
//
// redc_by_k, for N = 1 (mod 2^64): -N^-1 mod 2^64 is -1, so row i's
// quotient digit is the negated word i of what the rows before have left,
// and q*N is q*1, which only clears word i and carries [word != 0] into word
// i+1, plus q times k's one or two limbs. That is 2 (one limb) or 4 (two
// limbs) limb products per row, 2L or 4L in all, instead of the L^2 of a
// general reduction. Unlike the closed form q = T*(M-1) mod 2^(64L) with
// M = k*2^n, which needs M^2 = 0 (mod 2^(64L)) and so fails in bands 2 and 3
// for small n, the rows hold for every n of every band.
//
// redc_general, for band 2's two-limb shape (1 <= n <= 63), where N is not
// 1 (mod 2^64): the textbook rows with -N^-1 mod 2^64 from Newton's
// iteration, L+1 products per row.
//
// Every loop is unrolled in full, as in limb_rows.hpp.
#pragma once

#include "arith/band/band.hpp"
#include "arith/band/limb_rows.hpp"
#include "arith/band/residue.hpp"
#include "debug_assert.hpp"

namespace sorvek::band::detail {

// r = t - N when t >= N, else t, for t < 2N in L+1 limbs. The difference is
// always formed and chosen by its borrow, so the step has no data-dependent
// branch.
template <int L>
inline void subtract_if_at_least(residue<L>& r, const std::array<mp_limb_t, L + 1>& t,
                                 const residue<L>& N) {
  residue<L> d;
  mp_limb_t borrow = 0;
#pragma GCC unroll 32
  for (int j = 0; j < L; ++j) {
    const limb_product diff = limb_product{t[j]} - N[j] - borrow;
    d[j] = low_word(diff);
    borrow = high_word(diff) & 1;
  }
  // t >= N exactly when word L covers the borrow.
  const mp_limb_t keep_difference = 0 - static_cast<mp_limb_t>(t[L] >= borrow);
#pragma GCC unroll 32
  for (int j = 0; j < L; ++j) r[j] = (d[j] & keep_difference) | (t[j] & ~keep_difference);
}

// r = T*2^(-64L) mod N for N = 1 + (N[L-2] + N[L-1]*2^64)*2^(64(L-2)) in the
// two-limb shape, 1 + N[L-1]*2^(64(L-1)) in the one-limb shape; limbs 1 to
// L-3 of N are 0 and not read (nor limb L-2 in the one-limb shape). T < N*R.
// The two-limb rows are right for a one-limb N too, whose limb L-2 is 0.
template <int L, modulus_shape shape>
inline void redc_by_k(residue<L>& r, double_residue<L> t, const residue<L>& N) {
  constexpr bool two_limb = shape == modulus_shape::two_limb;
  static_assert(reduces_by_k(L, shape));
  ASSERT(N[0] == 1 && N[L - 1] != 0);
  ASSERT(two_limb || L == 2 || N[L - 2] == 0);
  const mp_limb_t k_low = two_limb ? N[L - 2] : 0;
  const mp_limb_t k_high = N[L - 1];

  // digit_carry is 1 when the words below i, with q*1 added, carried into
  // word i: the row's q makes word i + digit_carry 0 or 2^64. top_carry is
  // what row i-1 carried into word i+L, the top word of row i's q*k; it
  // stays at most 2, as row i's top sum is below 2^64 + 2^64 + 4.
  mp_limb_t digit_carry = 0;
  mp_limb_t top_carry = 0;
#pragma GCC unroll 32
  for (int i = 0; i < L; ++i) {
    const mp_limb_t q = 0 - t[i] - digit_carry;
    digit_carry |= t[i] != 0;
    // q*k at words i+L-2 to i+L. For L >= 3 word i+L-2 > i: no row changes
    // a word after its digit is taken.
    const limb_product q_high = limb_product{q} * k_high;
    limb_product acc;
    if constexpr (two_limb) {
      const limb_product q_low = limb_product{q} * k_low;
      acc = limb_product{t[i + L - 2]} + low_word(q_low);
      t[i + L - 2] = low_word(acc);
      acc = limb_product{t[i + L - 1]} + high_word(q_low) + low_word(q_high) + high_word(acc);
    } else {
      acc = limb_product{t[i + L - 1]} + low_word(q_high);
    }
    t[i + L - 1] = low_word(acc);
    acc = limb_product{t[i + L]} + high_word(q_high) + top_carry + high_word(acc);
    t[i + L] = low_word(acc);
    top_carry = high_word(acc);
  }

  // (T + Q*N)/2^(64L) = words L to 2L-1, the last digit's carry into word L
  // and the last row's into word 2L: below 2N, as T < N*R and Q < R.
  std::array<mp_limb_t, L + 1> u;
  mp_limb_t carry = digit_carry;
#pragma GCC unroll 32
  for (int j = 0; j < L; ++j) {
    const limb_product sum = limb_product{t[L + j]} + carry;
    u[j] = low_word(sum);
    carry = high_word(sum);
  }
  u[L] = top_carry + carry;
  subtract_if_at_least<L>(r, u, N);
}

// -N^-1 mod 2^64 for odd N[0]: x = N[0] is right to 3 bits (N[0]^2 = 1 mod
// 8), and each step x = x*(2 - N[0]*x) doubles that: 6, 12, 24, 48, 96.
constexpr mp_limb_t negated_inverse(mp_limb_t n0) {
  mp_limb_t x = n0;
  for (int step = 0; step < 5; ++step) x *= 2 - n0 * x;
  return 0 - x;
}

// r = T*2^(-64L) mod N for any odd N with N[L-1] != 0, T < N*R. Row i adds
// q*N at word i with q = T[i]*(-N^-1) mod 2^64, which clears word i; the
// row's carry out belongs at word i+L and is kept in the cleared word until
// the rows are done, as GMP's redc_1 does.
template <int L>
inline void redc_general(residue<L>& r, double_residue<L> t, const residue<L>& N) {
  ASSERT(N[0] % 2 == 1 && N[L - 1] != 0);
  const mp_limb_t n_inverse = negated_inverse(N[0]);
#pragma GCC unroll 32
  for (int i = 0; i < L; ++i) {
    const mp_limb_t q = t[i] * n_inverse;
    mp_limb_t carry = 0;
#pragma GCC unroll 32
    for (int j = 0; j < L; ++j) {
      const limb_product p = limb_product{q} * N[j] + t[i + j] + carry;
      t[i + j] = low_word(p);
      carry = high_word(p);
    }
    ASSERT(t[i] == 0);
    t[i] = carry;
  }
  std::array<mp_limb_t, L + 1> u;
  mp_limb_t carry = 0;
#pragma GCC unroll 32
  for (int j = 0; j < L; ++j) {
    const limb_product sum = limb_product{t[L + j]} + t[j] + carry;
    u[j] = low_word(sum);
    carry = high_word(sum);
  }
  u[L] = carry;
  subtract_if_at_least<L>(r, u, N);
}

// The reduction of the shape: by k alone wherever N = 1 (mod 2^64).
template <int L, modulus_shape shape>
inline void redc(residue<L>& r, const double_residue<L>& t, const residue<L>& N) {
  if constexpr (reduces_by_k(L, shape)) {
    redc_by_k<L, shape>(r, t, N);
  } else {
    redc_general<L>(r, t, N);
  }
}

}  // namespace sorvek::band::detail
