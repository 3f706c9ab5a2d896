// mont_sqr_two_limb, mont_sqr_one_limb: dst = x*x*2^-704 mod N in portable
// C++ (unsigned __int128 limb products), for every CPU of every target,
// x86-64 and aarch64 alike.
//
// Three steps, each a plain loop that the compiler unrolls:
//  1. T = x*x in 22 words, by the band's rows (arith/band/limb_rows.hpp):
//     the 55 cross products once, doubled, plus the 11 squares of the limbs
//     on the diagonal.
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

using square_words = band::double_residue<residue_limbs>;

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
  band::detail::square<residue_limbs>(t, x);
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
