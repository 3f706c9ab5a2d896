// mont_sqr_two_limb, mont_sqr_one_limb: dst = x*x*2^-704 mod N in portable
// C++ (unsigned __int128 limb products), for every CPU of every target,
// x86-64 and aarch64 alike.
//
// Three steps, each a plain loop that the compiler unrolls:
//  1. T = x*x in 22 words: the 55 cross products once, doubled, plus the 11
//     squares of the limbs on the diagonal.
//  2. The quotient q = (A - L) mod 2^704, with L = T mod 2^704 and
//     A = L*M mod 2^704 (see mont_sqr.hpp). A lies in limbs 9 and 10 only,
//     because M = K*2^576 with K = N[9] + N[10]*2^64, so
//     A = (L*K mod 2^128)*2^576 takes L[0]*N[9] whole and the low words of
//     L[1]*N[9] and L[0]*N[10]. b, the borrow out of the subtraction, is 1
//     exactly when L > A.
//  3. (T + q*N)/2^704 without forming T + q*N. With H = T div 2^704 and
//     P = q*M: L + q = A + b*2^704, and A + P = 0 (mod 2^704), since
//     q*M = A*M - L*M = -A (M^2 = 0 mod 2^704). So
//       (T + q*N)/2^704 = H + b + [A != 0] + floor(q*K / 2^128),
//     one row of products q*K and one addition. The result is below 2N
//     (T < N^2 and q < 2^704) and takes one conditional subtraction.
// In the one-limb shape K = N[10], M = K*2^640: A = (L[0]*N[10] mod 2^64)*2^640
// and the row is floor(q*N[10] / 2^64).
#include "arith/scalar/mont_mul_rows.hpp"
#include "arith/scalar/mont_sqr.hpp"

namespace sorvek {

namespace {

using detail::accumulator;
using detail::high_word;
using detail::limb_product;
using detail::low_word;

using square_words = std::array<mp_limb_t, 2 * residue_limbs>;

// t = x*x.
inline void square(square_words& t, const residue704& x) {
  // Cross products, row i adding x[i]*x[j] for j > i at word i+j. Row i is
  // the first to reach word i+11, and the sum so far is below
  // 2^(64*(i+12)), so that word takes the row's last carry and no more.
  mp_limb_t carry = 0;
  for (int j = 1; j < residue_limbs; ++j) {
    const limb_product p = limb_product{x[0]} * x[j] + carry;
    t[j] = low_word(p);
    carry = high_word(p);
  }
  t[residue_limbs] = carry;
#pragma GCC unroll 9
  for (int i = 1; i < residue_limbs - 1; ++i) {
    carry = 0;
#pragma GCC unroll 9
    for (int j = i + 1; j < residue_limbs; ++j) {
      // x[i]*x[j] + t[i+j] + carry is at most (2^64-1)^2 + 2*(2^64-1) =
      // 2^128-1. t[i+j] goes in before the carry, as in mont_row, so that
      // only the last addition waits for the column before.
      const limb_product p = limb_product{x[i]} * x[j];
      mp_limb_t lo = low_word(p);
      mp_limb_t hi = high_word(p);
      lo += t[i + j];
      hi += lo < t[i + j];
      lo += carry;
      hi += lo < carry;
      t[i + j] = lo;
      carry = hi;
    }
    t[i + residue_limbs] = carry;
  }
  t[0] = 0;
  t[2 * residue_limbs - 1] = 0;

  // Doubled, with x[i]^2 added at words 2i and 2i+1. shifted_out is the top
  // bit of the word before, which the doubling moves into the next word.
  mp_limb_t shifted_out = 0;
  carry = 0;
#pragma GCC unroll 11
  for (int i = 0; i < residue_limbs; ++i) {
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

// dst = (t + q*N)/2^704 mod N, fully reduced, for t = x*x with x < N.
template <modulus_shape shape>
inline void reduce_square(residue704& dst, const square_words& t, mp_limb_t n9,
                          mp_limb_t n10) {
  constexpr bool two_limb = shape == modulus_shape::two_limb;
  const mp_limb_t* low = t.data();
  const mp_limb_t* high = t.data() + residue_limbs;

  // A's limbs 9 and 10.
  mp_limb_t a9 = 0;
  mp_limb_t a10 = low[0] * n10;
  if constexpr (two_limb) {
    const limb_product p = limb_product{low[0]} * n9;
    a9 = low_word(p);
    a10 += high_word(p) + low[1] * n9;
  }

  // q = A - L; the borrow out is b.
  residue704 q;
  mp_limb_t borrow = 0;
#pragma GCC unroll 11
  for (int j = 0; j < residue_limbs; ++j) {
    const mp_limb_t aj = j == 9 ? a9 : j == 10 ? a10 : 0;
    const limb_product diff = limb_product{aj} - low[j] - borrow;
    q[j] = low_word(diff);
    borrow = high_word(diff) & 1;
  }

  // The row q*K: 12 words in the one-limb shape, 13 in the two-limb shape.
  constexpr int k_limbs = two_limb ? 2 : 1;
  std::array<mp_limb_t, residue_limbs + k_limbs> qk;
  mp_limb_t carry = 0;
#pragma GCC unroll 11
  for (int j = 0; j < residue_limbs; ++j) {
    const limb_product p = limb_product{q[j]} * (two_limb ? n9 : n10) + carry;
    qk[j] = low_word(p);
    carry = high_word(p);
  }
  qk[residue_limbs] = carry;
  if constexpr (two_limb) {
    carry = 0;
#pragma GCC unroll 11
    for (int j = 0; j < residue_limbs; ++j) {
      const limb_product p = limb_product{q[j]} * n10 + qk[j + 1] + carry;
      qk[j + 1] = low_word(p);
      carry = high_word(p);
    }
    qk[residue_limbs + 1] = carry;
  }

  // H + b + [A != 0] + floor(q*K / 2^(64*k_limbs)), twelve words below 2N.
  accumulator r;
  carry = borrow + ((a9 | a10) != 0);
#pragma GCC unroll 11
  for (int j = 0; j < residue_limbs; ++j) {
    const limb_product sum = limb_product{high[j]} + qk[j + k_limbs] + carry;
    r[j] = low_word(sum);
    carry = high_word(sum);
  }
  r[residue_limbs] = carry;

  detail::reduce_once(dst, r, n9, n10);
}

template <modulus_shape shape>
inline void mont_sqr_sparse(residue704& dst, const residue704& x, const residue704& N) {
  constexpr bool two_limb = shape == modulus_shape::two_limb;
  ASSERT(N[0] == 1 && N[10] != 0);
  ASSERT(two_limb || N[9] == 0);
  ASSERT(&dst != &N);
  square_words t;
  square(t, x);
  // dst is written only by the final reduction, after the last read of x.
  reduce_square<shape>(dst, t, two_limb ? N[9] : 0, N[10]);
}

}  // namespace

void mont_sqr_two_limb(residue704& dst, const residue704& x, const residue704& N) {
  mont_sqr_sparse<modulus_shape::two_limb>(dst, x, N);
}

void mont_sqr_one_limb(residue704& dst, const residue704& x, const residue704& N) {
  mont_sqr_sparse<modulus_shape::one_limb>(dst, x, N);
}

}  // namespace sorvek
