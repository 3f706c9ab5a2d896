// mont_sqr_two_limb_adx, mont_sqr_one_limb_adx: dst = x*x*2^-704 mod N with
// the products in x86-64 assembly for CPUs with BMI2 and ADX; and
// mont_sqr_repeatedly_*_adx, chains of them in place. Same results as
// mont_sqr_two_limb and mont_sqr_one_limb; only called when
// cpu_has_mulx_adx().
//
// The work is that of the portable squaring (see mont_sqr.hpp and
// mont_sqr_portable.cpp), in three blocks:
//  1. T = x*x, and in the two-limb shape q*2^s's low words
//     (mont_sqr_adx_square.hpp);
//  2. the quotient q = A - L, with A from three products (one in the
//     one-limb shape), and q*K added onto the square: q*N[10] in the
//     one-limb shape; in the two-limb shape (q*2^s)*k, with K = k*2^s, one
//     row of 12 products by k rather than two of 11 by N[9] and N[10]
//     (mont_sqr_adx_reduce.hpp);
//  3. one conditional subtraction of N over all twelve words of the
//     result, which is below 2N, free of branches like every product.
//
// In a chain modulo N < 2^702 every square but the last skips that
// subtraction: 4N < 2^704, so an x below 2N gives (T + q*N)/2^704 below 2N
// again, and the last square's subtraction brings the value below N. Those
// squares are written into the chain's value by the row itself.
//
// Nearly always L[0] != 0, and then every borrow of A - L below word 9 is 1:
// q's words 0 to 8 are -L[0] and ~L[j], which depend on L alone. In the
// two-limb shape the square forms them, shifted by s, in SSE2 registers as
// soon as L is final, while its last products still run on the integer
// units; q's words 9 and 10, which need A, follow in one short block. The
// one-limb row forms its unshifted q words from L as it goes. With L[0] = 0
// the quotient is subtracted in full instead, over the same words.
//
// What bounds a squaring: the integer units. A column of mulx, adcx and
// adox takes about 1.5 cycles on Zen 3, and every further integer
// instruction among the columns adds to it, while SSE2 instructions and
// stores cost next to nothing. Hence the words kept in registers, the
// quotient formed on the SSE2 units, and the assembly glue around the row;
// bench/README.md has what each of these choices measured.
#include "arith/scalar/mont_sqr.hpp"
#include "arith/scalar/mont_sqr_adx_reduce.hpp"
#include "arith/scalar/mont_sqr_adx_square.hpp"

#include <bit>
#include <cstdint>
#include <emmintrin.h>

namespace sorvek {

namespace {

using sqr_adx::square_scratch;

// What every squaring modulo one N needs of it, worked out once per chain.
struct sparse_modulus {
  mp_limb_t n9, n10;
  // N[9] = k << (n - 576) for 577 <= n, so K = k*2^s with s = n - 576 once
  // k is odd, or more for an even k, which only moves k's own zeros into s:
  // 1 <= s <= 63 and K >> s fits in a limb. s = 0 (and k unused) stands
  // for the one-limb row, whose quotient is not shifted.
  mp_limb_t shift, k;
  __m128i up, down;  // s and 64-s, for the square's SSE2 shifts
};

template <modulus_shape shape>
[[gnu::target("bmi2,adx")]] inline sparse_modulus describe(const residue704& N) {
  constexpr bool two_limb = shape == modulus_shape::two_limb;
  ASSERT(N[0] == 1 && N[10] != 0);
  ASSERT(two_limb || N[9] == 0);
  sparse_modulus m;
  m.n9 = two_limb ? N[9] : 0;
  m.n10 = N[10];
  m.shift = m.n9 != 0 ? static_cast<mp_limb_t>(std::countr_zero(m.n9)) : 0;
  m.k = m.n9 != 0 ? (m.n9 >> m.shift) | (m.n10 << (64 - m.shift)) : 0;
  ASSERT(m.n9 == 0 || (m.shift >= 1 && (m.k >> (64 - m.shift)) == m.n10));
  m.up = _mm_cvtsi64_si128(static_cast<long long>(m.shift));
  m.down = _mm_cvtsi64_si128(static_cast<long long>(64 - m.shift));
  return m;
}

// Below 2^702, 4N < 2^704, and then (x*x + q*N)/2^704 < 2N for every
// x < 2N: a chain of squarings may skip the final subtraction of all but
// its last square, whose subtraction still leaves the value below N.
inline bool fits_partial_reduction(const residue704& N) { return N[10] >> 62 == 0; }

// dst = x*x*2^-704 mod N: with full_reduction below N, for x < N, or for
// x < 2N when fits_partial_reduction(N), as the last square of a chain;
// without, only below 2N, for x < 2N and fits_partial_reduction(N). dst may
// be x.
template <modulus_shape shape, bool full_reduction>
[[gnu::target("bmi2,adx")]] inline void square_step(residue704& dst, const residue704& x,
                                                    const sparse_modulus& m) {
  constexpr bool two_limb = shape == modulus_shape::two_limb;
  square_scratch s;
  sqr_adx::square<shape>(s, x, m.up, m.down);

  // A = (L*K mod 2^128)*2^576: limbs 9 and 10 of L*M mod 2^704.
  const mp_limb_t l0 = s.low[0];
  mp_limb_t a9 = 0;
  mp_limb_t a10 = l0 * m.n10;
  if constexpr (two_limb) {
    const detail::limb_product p = detail::limb_product{l0} * m.n9;
    a9 = detail::low_word(p);
    a10 += detail::high_word(p) + s.low[1] * m.n9;
  }

  // A limb 9 of 0 is a one-limb modulus, which takes the one-limb row.
  // dst is written only from the row on, after the last read of x.
  const std::uintptr_t out =
      full_reduction ? sqr_adx::result_words(s) : sqr_adx::result_words(dst);
  const bool low_nonzero = l0 != 0;
  if (two_limb && m.n9 != 0) {
    if (low_nonzero) {
      const mp_limb_t b = sqr_adx::shifted_quotient_top(s, a9, a10, m.shift, 64 - m.shift);
      sqr_adx::add_shifted_q_times_k<full_reduction>(out, s, m.k, b);
    } else {
      const mp_limb_t b = sqr_adx::shifted_quotient(s, a9, a10, m.shift);
      s.low[9] = a9;
      s.low[10] = a10;
      sqr_adx::add_shifted_q_times_k<full_reduction>(out, s, m.k, b);
    }
    ASSERT(s.low[9] == 0);
  } else if (low_nonzero) {
    const detail::limb_product d10 = detail::limb_product{a10} - s.low[10] - 1;
    s.q[10] = detail::low_word(d10);
    s.low[10] = a10;
    sqr_adx::add_negated_row_n10<full_reduction>(out, s, m.n10, detail::high_word(d10) & 1);
  } else {
    const mp_limb_t b = sqr_adx::quotient(s, a9, a10);
    s.low[10] = a10;
    sqr_adx::add_q_times_n10<full_reduction>(out, s, m.n10, b);
  }
  ASSERT(s.low[10] == 0);

  if constexpr (full_reduction) {
    s.n9 = m.n9;
    s.n10 = m.n10;
    sqr_adx::subtract_n_once(dst, s);
  }
}

template <modulus_shape shape>
[[gnu::target("bmi2,adx")]] inline void square_repeatedly(residue704& t, std::uint32_t count,
                                                          const residue704& N) {
  if (count == 0) return;
  const sparse_modulus m = describe<shape>(N);
  if (fits_partial_reduction(N)) {
    for (std::uint32_t i = 1; i < count; ++i) square_step<shape, false>(t, t, m);
  } else {
    for (std::uint32_t i = 1; i < count; ++i) square_step<shape, true>(t, t, m);
  }
  square_step<shape, true>(t, t, m);
}

}  // namespace

[[gnu::target("bmi2,adx")]] void mont_sqr_two_limb_adx(residue704& dst, const residue704& x,
                                                       const residue704& N) {
  ASSERT(&dst != &N);
  square_step<modulus_shape::two_limb, true>(dst, x, describe<modulus_shape::two_limb>(N));
}

[[gnu::target("bmi2,adx")]] void mont_sqr_one_limb_adx(residue704& dst, const residue704& x,
                                                       const residue704& N) {
  ASSERT(&dst != &N);
  square_step<modulus_shape::one_limb, true>(dst, x, describe<modulus_shape::one_limb>(N));
}

[[gnu::target("bmi2,adx")]] void mont_sqr_repeatedly_two_limb_adx(residue704& t,
                                                                  std::uint32_t count,
                                                                  const residue704& N) {
  square_repeatedly<modulus_shape::two_limb>(t, count, N);
}

[[gnu::target("bmi2,adx")]] void mont_sqr_repeatedly_one_limb_adx(residue704& t,
                                                                  std::uint32_t count,
                                                                  const residue704& N) {
  square_repeatedly<modulus_shape::one_limb>(t, count, N);
}

}  // namespace sorvek
