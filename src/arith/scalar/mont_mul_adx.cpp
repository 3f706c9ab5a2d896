// mont_mul_two_limb_adx, mont_mul_one_limb_adx: the same products as
// mont_mul_two_limb and mont_mul_one_limb, with the rows written in x86-64
// assembly for CPUs with BMI2 and ADX.
//
// mulx leaves the flags alone, and adcx and adox carry through CF and OF
// only, so a row runs two independent carry chains: the low words of
// x[i]*y[j] on CF and the high words on OF. That removes the carry
// hand-offs that serialise the portable row. The algorithm is the same
// operand scanning: row digit q = -w, only the nonzero limbs of N in q*N,
// and the same final reduction over all twelve words, so every result is
// identical to the portable routines'. Only called when cpu_has_mulx_adx().
#include "arith/scalar/mont_mul.hpp"
#include "arith/scalar/mont_mul_rows.hpp"

#ifndef __x86_64__
#error "the multiplication rows are written for x86-64"
#endif

// The row's instruction text, from mont_adx_gen.py.
#include "arith/scalar/mont_mul_adx_row.inc"

namespace sorvek {

namespace {

using detail::accumulator;

// T = (T + x[i]*y) / 2^64 without the q*N terms, which row_reduction adds;
// returns the row digit q. T[0] + low(x[i]*y[0]) = w, and adding q*1 = -w
// leaves word 0 zero with a carry of (w != 0), which neg puts in CF. The
// high word of column 0 is at most 2^64-2, so both carries fit in it.
inline mp_limb_t row_product(accumulator& t, mp_limb_t xi, const residue704& y) {
  mp_limb_t lo, ha, hb, word, q, zero, top;
  // Columns 1 to 10: T[j] + low(x[i]*y[j]) on CF + high(x[i]*y[j-1]) on
  // OF, stored one word down. Column 11 collects both chains' carries; they
  // carry on into column 12.
  asm(MUL_ROW_PRODUCT
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word), [q] "=&r"(q),
        [zero] "=&r"(zero), [top] "=&r"(top), "+m"(t)
      : [t] "r"(t.data()), [y] "r"(y.data()), "d"(xi), "m"(y)
      : "cc");
  return q;
}

#undef MUL_ROW_PRODUCT

// The row's q*N terms, in the shifted words: q*N[10] at words 9 and 10
// (columns 10 and 11) and, in the two-limb shape, q*N[9] at words 8 and 9.
template <modulus_shape shape>
inline void row_reduction(accumulator& t, mp_limb_t q, mp_limb_t n9, mp_limb_t n10) {
  constexpr bool two_limb = shape == modulus_shape::two_limb;
  mp_limb_t lo, hi;
  if constexpr (two_limb) {
    mp_limb_t lo9, hi9;
    asm("mulxq %[n9], %[lo9], %[hi9]\n\t"
        "mulxq %[n10], %[lo], %[hi]\n\t"
        "addq %[lo9], 64(%[t])\n\t"
        "adcq %[hi9], 72(%[t])\n\t"
        "adcq $0, 80(%[t])\n\t"
        "adcq $0, 88(%[t])\n\t"
        "addq %[lo], 72(%[t])\n\t"
        "adcq %[hi], 80(%[t])\n\t"
        "adcq $0, 88(%[t])\n\t"
        : [lo] "=&r"(lo), [hi] "=&r"(hi), [lo9] "=&r"(lo9), [hi9] "=&r"(hi9), "+m"(t)
        : [t] "r"(t.data()), "d"(q), [n9] "rm"(n9), [n10] "rm"(n10)
        : "cc");
  } else {
    asm("mulxq %[n10], %[lo], %[hi]\n\t"
        "addq %[lo], 72(%[t])\n\t"
        "adcq %[hi], 80(%[t])\n\t"
        "adcq $0, 88(%[t])\n\t"
        : [lo] "=&r"(lo), [hi] "=&r"(hi), "+m"(t)
        : [t] "r"(t.data()), "d"(q), [n10] "rm"(n10)
        : "cc");
  }
}

template <modulus_shape shape>
inline void mont_mul_sparse_adx(residue704& dst, const residue704& x, const residue704& y,
                                const residue704& N) {
  constexpr bool two_limb = shape == modulus_shape::two_limb;
  ASSERT(N[0] == 1 && N[10] != 0);
  ASSERT(two_limb || N[9] == 0);
  ASSERT(&dst != &N);
  const mp_limb_t n9 = two_limb ? N[9] : 0;
  const mp_limb_t n10 = N[10];
  // Row 0 reads the accumulator like the others: starting from zero costs
  // eleven loads and keeps a single row routine.
  accumulator t{};
  for (int i = 0; i < residue_limbs; ++i) {
    const mp_limb_t q = row_product(t, x[i], y);
    row_reduction<shape>(t, q, n9, n10);
  }
  // dst is written only here, after the last read of x and y.
  detail::reduce_once(dst, t, n9, n10);
}

}  // namespace

void mont_mul_two_limb_adx(residue704& dst, const residue704& x, const residue704& y,
                           const residue704& N) {
  mont_mul_sparse_adx<modulus_shape::two_limb>(dst, x, y, N);
}

void mont_mul_one_limb_adx(residue704& dst, const residue704& x, const residue704& y,
                           const residue704& N) {
  mont_mul_sparse_adx<modulus_shape::one_limb>(dst, x, y, N);
}

}  // namespace sorvek
