// mont_sqr_two_limb_adx, mont_sqr_one_limb_adx: dst = x*x*2^-704 mod N with
// the products in x86-64 assembly for CPUs with BMI2 and ADX. Same results
// as mont_sqr_two_limb and mont_sqr_one_limb; only called when
// cpu_has_mulx_adx().
//
// Every row of products runs two independent carry chains, as in the rows of
// mont_mul_adx.cpp: mulx leaves the flags alone, the low words of the
// products go in on CF (adcx) and the high words on OF (adox). The work is
// that of the portable squaring (see mont_sqr.hpp and mont_sqr_portable.cpp):
//  1. the 55 cross products x[i]*x[j], i < j, in nine rows after a first
//     row that only writes;
//  2. one pass that doubles them (adcx of a word with itself, CF carrying
//     the top bit on) and adds the 11 squares x[i]^2 (adox);
//  3. the quotient q = A - L in one subtraction, with A from three products
//     (one in the one-limb shape);
//  4. q*N[10] and, in the two-limb shape, q*N[9] added onto the square.
// Step 4 adds the rows straight onto T, with T's words 9 and 10 replaced by
// A's. Those two words then sum to 0 mod 2^128 (q*K = -A' mod 2^128, where
// A = A'*2^576), which carries the [A != 0] of the portable formula into
// word 11 by itself; the borrow b of step 3 enters word 11 as the first
// carry of the q*N[10] row's OF chain. Words 11 to 22 are then
// (T + q*N)/2^704 < 2N, reduced by the same conditional subtraction as
// every product.
#include "arith/mont_mul_rows.hpp"
#include "arith/mont_sqr.hpp"

#include <cstddef>

#ifndef __x86_64__
#error "the squaring rows are written for x86-64"
#endif

namespace sorvek {

namespace {

using detail::accumulator;

// The words of one squaring: T = x*x in words 0 to 21 and the carry word 22
// of the reduction, laid out so that words 11 to 22 are the accumulator
// that reduce_once takes; then q. The assembly addresses them as offsets
// from the start.
struct square_scratch {
  std::array<mp_limb_t, residue_limbs> low;  // words 0 to 10, L
  accumulator high;                          // words 11 to 22
  residue704 q;
};
static_assert(offsetof(square_scratch, high) == residue_limbs * sizeof(mp_limb_t));
static_assert(offsetof(square_scratch, q) == (2 * residue_limbs + 1) * sizeof(mp_limb_t));

// Assembly text of the rows. A row multiplies one limb, already in rdx, by
// the limbs of %[src] (x or q) and adds the products at %[t] from word w on.
// Column by column: word w += low(rdx*src[j]) on CF and += the high word of
// the previous column's product on OF. h_prev and h_next alternate between
// two registers, because the high word is used one column after its mulx.

// Loads limb i of x as the multiplier of a row; the xor clears CF and OF.
#define ROW_START(i)                     \
  "movq 8*" #i "(%[x]), %%rdx\n\t"       \
  "xorl %k[zero], %k[zero]\n\t"

// The first column of a row, where no high word is pending.
#define FIRST_COLUMN(src, j, w)                    \
  "mulxq 8*" #j "(%[" #src "]), %[lo], %[ha]\n\t"  \
  "movq 8*" #w "(%[t]), %[word]\n\t"               \
  "adcxq %[lo], %[word]\n\t"                       \
  "movq %[word], 8*" #w "(%[t])\n\t"

#define COLUMN(src, j, w, h_prev, h_next)                  \
  "mulxq 8*" #j "(%[" #src "]), %[lo], %[" #h_next "]\n\t" \
  "movq 8*" #w "(%[t]), %[word]\n\t"                       \
  "adcxq %[lo], %[word]\n\t"                               \
  "adoxq %[" #h_prev "], %[word]\n\t"                      \
  "movq %[word], 8*" #w "(%[t])\n\t"

// The last high word and both carries go into word w, which the row is the
// first to reach. The sum of the rows so far fits below that word's top, so
// nothing carries out of it.
#define TOP_COLUMN(w, h_prev)                \
  "adcxq %[zero], %[" #h_prev "]\n\t"        \
  "adoxq %[zero], %[" #h_prev "]\n\t"        \
  "movq %[" #h_prev "], 8*" #w "(%[t])\n\t"

// A word the row reaches with its last high word, and a word after that
// which takes only the carries.
#define LAST_HIGH_COLUMN(w, h_prev)          \
  "movq 8*" #w "(%[t]), %[word]\n\t"         \
  "adcxq %[zero], %[word]\n\t"               \
  "adoxq %[" #h_prev "], %[word]\n\t"        \
  "movq %[word], 8*" #w "(%[t])\n\t"
#define CARRY_COLUMN(w)                      \
  "movq 8*" #w "(%[t]), %[word]\n\t"         \
  "adcxq %[zero], %[word]\n\t"               \
  "adoxq %[zero], %[word]\n\t"               \
  "movq %[word], 8*" #w "(%[t])\n\t"

// Row 0 writes words 1 to 11 without reading them, on the CF chain alone:
// word j = low(x[0]*x[j]) + high(x[0]*x[j-1]) + carry.
#define ROW0_COLUMN(j, h_prev, h_next)                \
  "mulxq 8*" #j "(%[x]), %[lo], %[" #h_next "]\n\t"   \
  "adcxq %[" #h_prev "], %[lo]\n\t"                   \
  "movq %[lo], 8*" #j "(%[t])\n\t"

// Words 1 to 20 of T: the cross products x[i]*x[j], i < j, at word i+j.
inline void cross_products(square_scratch& s, const residue704& x) {
  mp_limb_t lo, ha, hb, word, zero;
  asm(// Row 0: t[1..11] = x[0]*x[1..10].
      ROW_START(0)
      "mulxq 8*1(%[x]), %[lo], %[ha]\n\t"
      "movq %[lo], 8*1(%[t])\n\t"
      ROW0_COLUMN(2, ha, hb)
      ROW0_COLUMN(3, hb, ha)
      ROW0_COLUMN(4, ha, hb)
      ROW0_COLUMN(5, hb, ha)
      ROW0_COLUMN(6, ha, hb)
      ROW0_COLUMN(7, hb, ha)
      ROW0_COLUMN(8, ha, hb)
      ROW0_COLUMN(9, hb, ha)
      ROW0_COLUMN(10, ha, hb)
      "adcxq %[zero], %[hb]\n\t"
      "movq %[hb], 8*11(%[t])\n\t"
      // Row 1: t[3..12] += x[1]*x[2..10].
      ROW_START(1)
      FIRST_COLUMN(x, 2, 3)
      COLUMN(x, 3, 4, ha, hb)
      COLUMN(x, 4, 5, hb, ha)
      COLUMN(x, 5, 6, ha, hb)
      COLUMN(x, 6, 7, hb, ha)
      COLUMN(x, 7, 8, ha, hb)
      COLUMN(x, 8, 9, hb, ha)
      COLUMN(x, 9, 10, ha, hb)
      COLUMN(x, 10, 11, hb, ha)
      TOP_COLUMN(12, ha)
      // Row 2: t[5..13] += x[2]*x[3..10].
      ROW_START(2)
      FIRST_COLUMN(x, 3, 5)
      COLUMN(x, 4, 6, ha, hb)
      COLUMN(x, 5, 7, hb, ha)
      COLUMN(x, 6, 8, ha, hb)
      COLUMN(x, 7, 9, hb, ha)
      COLUMN(x, 8, 10, ha, hb)
      COLUMN(x, 9, 11, hb, ha)
      COLUMN(x, 10, 12, ha, hb)
      TOP_COLUMN(13, hb)
      // Row 3: t[7..14] += x[3]*x[4..10].
      ROW_START(3)
      FIRST_COLUMN(x, 4, 7)
      COLUMN(x, 5, 8, ha, hb)
      COLUMN(x, 6, 9, hb, ha)
      COLUMN(x, 7, 10, ha, hb)
      COLUMN(x, 8, 11, hb, ha)
      COLUMN(x, 9, 12, ha, hb)
      COLUMN(x, 10, 13, hb, ha)
      TOP_COLUMN(14, ha)
      // Row 4: t[9..15] += x[4]*x[5..10].
      ROW_START(4)
      FIRST_COLUMN(x, 5, 9)
      COLUMN(x, 6, 10, ha, hb)
      COLUMN(x, 7, 11, hb, ha)
      COLUMN(x, 8, 12, ha, hb)
      COLUMN(x, 9, 13, hb, ha)
      COLUMN(x, 10, 14, ha, hb)
      TOP_COLUMN(15, hb)
      // Row 5: t[11..16] += x[5]*x[6..10].
      ROW_START(5)
      FIRST_COLUMN(x, 6, 11)
      COLUMN(x, 7, 12, ha, hb)
      COLUMN(x, 8, 13, hb, ha)
      COLUMN(x, 9, 14, ha, hb)
      COLUMN(x, 10, 15, hb, ha)
      TOP_COLUMN(16, ha)
      // Row 6: t[13..17] += x[6]*x[7..10].
      ROW_START(6)
      FIRST_COLUMN(x, 7, 13)
      COLUMN(x, 8, 14, ha, hb)
      COLUMN(x, 9, 15, hb, ha)
      COLUMN(x, 10, 16, ha, hb)
      TOP_COLUMN(17, hb)
      // Row 7: t[15..18] += x[7]*x[8..10].
      ROW_START(7)
      FIRST_COLUMN(x, 8, 15)
      COLUMN(x, 9, 16, ha, hb)
      COLUMN(x, 10, 17, hb, ha)
      TOP_COLUMN(18, ha)
      // Row 8: t[17..19] += x[8]*x[9..10].
      ROW_START(8)
      FIRST_COLUMN(x, 9, 17)
      COLUMN(x, 10, 18, ha, hb)
      TOP_COLUMN(19, hb)
      // Row 9: t[19..20] += x[9]*x[10].
      ROW_START(9)
      FIRST_COLUMN(x, 10, 19)
      TOP_COLUMN(20, ha)
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),
        [zero] "=&r"(zero), "+m"(s)
      : [t] "r"(s.low.data()), [x] "r"(x.data()), "m"(x)
      : "rdx", "cc");
}

// One step of the doubling pass: words 2i and 2i+1 doubled, with x[i]^2 added.
#define DIAGONAL(i, w0, w1)                    \
  "movq 8*" #i "(%[x]), %%rdx\n\t"             \
  "mulxq %%rdx, %[lo], %[hi]\n\t"              \
  "movq 8*" #w0 "(%[t]), %[word]\n\t"          \
  "adcxq %[word], %[word]\n\t"                 \
  "adoxq %[lo], %[word]\n\t"                   \
  "movq %[word], 8*" #w0 "(%[t])\n\t"          \
  "movq 8*" #w1 "(%[t]), %[word]\n\t"          \
  "adcxq %[word], %[word]\n\t"                 \
  "adoxq %[hi], %[word]\n\t"                   \
  "movq %[word], 8*" #w1 "(%[t])\n\t"

// T = 2*(the cross products) + the sum of x[i]^2 * 2^(128*i): all 22 words of
// x*x. Words 0 and 21, which no cross product reaches, are taken as 0; x*x <
// 2^1408 leaves no carry out of word 21.
inline void double_and_add_squares(square_scratch& s, const residue704& x) {
  mp_limb_t lo, hi, word, zero;
  asm("xorl %k[zero], %k[zero]\n\t"
      "movq 8*0(%[x]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "movq %[lo], 8*0(%[t])\n\t"
      "movq 8*1(%[t]), %[word]\n\t"
      "adcxq %[word], %[word]\n\t"
      "adoxq %[hi], %[word]\n\t"
      "movq %[word], 8*1(%[t])\n\t"
      DIAGONAL(1, 2, 3)
      DIAGONAL(2, 4, 5)
      DIAGONAL(3, 6, 7)
      DIAGONAL(4, 8, 9)
      DIAGONAL(5, 10, 11)
      DIAGONAL(6, 12, 13)
      DIAGONAL(7, 14, 15)
      DIAGONAL(8, 16, 17)
      DIAGONAL(9, 18, 19)
      "movq 8*10(%[x]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "movq 8*20(%[t]), %[word]\n\t"
      "adcxq %[word], %[word]\n\t"
      "adoxq %[lo], %[word]\n\t"
      "movq %[word], 8*20(%[t])\n\t"
      "movq %[zero], %[word]\n\t"  // word 21; mov leaves the flags alone
      "adcxq %[word], %[word]\n\t"
      "adoxq %[hi], %[word]\n\t"
      "movq %[word], 8*21(%[t])\n\t"
      : [lo] "=&r"(lo), [hi] "=&r"(hi), [word] "=&r"(word), [zero] "=&r"(zero), "+m"(s)
      : [t] "r"(s.low.data()), [x] "r"(x.data()), "m"(x)
      : "rdx", "cc");
}

// q = (A - L) mod 2^704 for A = a9*2^576 + a10*2^640; returns the borrow b,
// which is 1 exactly when L > A.
inline mp_limb_t quotient(square_scratch& s, mp_limb_t a9, mp_limb_t a10) {
  mp_limb_t word, borrow;
  asm("xorl %k[word], %k[word]\n\t"
      "subq 8*0(%[t]), %[word]\n\t"
      "movq %[word], 8*0(%[q])\n\t"
      // Words 1 to 8 of A are zero; movl $0 keeps the borrow in CF.
      "movl $0, %k[word]\n\t" "sbbq 8*1(%[t]), %[word]\n\t" "movq %[word], 8*1(%[q])\n\t"
      "movl $0, %k[word]\n\t" "sbbq 8*2(%[t]), %[word]\n\t" "movq %[word], 8*2(%[q])\n\t"
      "movl $0, %k[word]\n\t" "sbbq 8*3(%[t]), %[word]\n\t" "movq %[word], 8*3(%[q])\n\t"
      "movl $0, %k[word]\n\t" "sbbq 8*4(%[t]), %[word]\n\t" "movq %[word], 8*4(%[q])\n\t"
      "movl $0, %k[word]\n\t" "sbbq 8*5(%[t]), %[word]\n\t" "movq %[word], 8*5(%[q])\n\t"
      "movl $0, %k[word]\n\t" "sbbq 8*6(%[t]), %[word]\n\t" "movq %[word], 8*6(%[q])\n\t"
      "movl $0, %k[word]\n\t" "sbbq 8*7(%[t]), %[word]\n\t" "movq %[word], 8*7(%[q])\n\t"
      "movl $0, %k[word]\n\t" "sbbq 8*8(%[t]), %[word]\n\t" "movq %[word], 8*8(%[q])\n\t"
      "movq %[a9], %[word]\n\t" "sbbq 8*9(%[t]), %[word]\n\t" "movq %[word], 8*9(%[q])\n\t"
      "movq %[a10], %[word]\n\t" "sbbq 8*10(%[t]), %[word]\n\t" "movq %[word], 8*10(%[q])\n\t"
      "sbbq %[borrow], %[borrow]\n\t"  // 0 or all ones
      "negq %[borrow]\n\t"
      : [word] "=&r"(word), [borrow] "=&r"(borrow), "+m"(s)
      : [t] "r"(s.low.data()), [q] "r"(s.q.data()), [a9] "r"(a9), [a10] "r"(a10)
      : "cc");
  return borrow;
}

// Words 10 to 22 += q*N[10]*2^640, plus b at word 11. Word 22 is written,
// not added to: nothing before this row reaches it.
inline void add_q_times_n10(square_scratch& s, mp_limb_t n10, mp_limb_t b) {
  mp_limb_t lo, ha, hb, word, zero;
  asm("xorl %k[zero], %k[zero]\n\t"
      // 2^63-1 + b overflows as a signed number exactly when b = 1 and never
      // as an unsigned one: CF = 0, OF = b. The OF chain starts at word 11.
      "movabsq $0x7fffffffffffffff, %[word]\n\t"
      "addq %[b], %[word]\n\t"
      FIRST_COLUMN(q, 0, 10)
      COLUMN(q, 1, 11, ha, hb)
      COLUMN(q, 2, 12, hb, ha)
      COLUMN(q, 3, 13, ha, hb)
      COLUMN(q, 4, 14, hb, ha)
      COLUMN(q, 5, 15, ha, hb)
      COLUMN(q, 6, 16, hb, ha)
      COLUMN(q, 7, 17, ha, hb)
      COLUMN(q, 8, 18, hb, ha)
      COLUMN(q, 9, 19, ha, hb)
      COLUMN(q, 10, 20, hb, ha)
      LAST_HIGH_COLUMN(21, ha)
      "movq %[zero], %[word]\n\t"
      "adcxq %[zero], %[word]\n\t"
      "adoxq %[zero], %[word]\n\t"
      "movq %[word], 8*22(%[t])\n\t"
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),
        [zero] "=&r"(zero), "+m"(s)
      : [t] "r"(s.low.data()), [q] "r"(s.q.data()), "d"(n10), [b] "r"(b)
      : "cc");
}

// Words 9 to 22 += q*N[9]*2^576.
inline void add_q_times_n9(square_scratch& s, mp_limb_t n9) {
  mp_limb_t lo, ha, hb, word, zero;
  asm("xorl %k[zero], %k[zero]\n\t"
      FIRST_COLUMN(q, 0, 9)
      COLUMN(q, 1, 10, ha, hb)
      COLUMN(q, 2, 11, hb, ha)
      COLUMN(q, 3, 12, ha, hb)
      COLUMN(q, 4, 13, hb, ha)
      COLUMN(q, 5, 14, ha, hb)
      COLUMN(q, 6, 15, hb, ha)
      COLUMN(q, 7, 16, ha, hb)
      COLUMN(q, 8, 17, hb, ha)
      COLUMN(q, 9, 18, ha, hb)
      COLUMN(q, 10, 19, hb, ha)
      LAST_HIGH_COLUMN(20, ha)
      CARRY_COLUMN(21)
      CARRY_COLUMN(22)
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),
        [zero] "=&r"(zero), "+m"(s)
      : [t] "r"(s.low.data()), [q] "r"(s.q.data()), "d"(n9)
      : "cc");
}

#undef ROW_START
#undef FIRST_COLUMN
#undef COLUMN
#undef TOP_COLUMN
#undef LAST_HIGH_COLUMN
#undef CARRY_COLUMN
#undef ROW0_COLUMN
#undef DIAGONAL

template <bool with_limb9>
inline void mont_sqr_sparse_adx(residue704& dst, const residue704& x, const residue704& N) {
  ASSERT(N[0] == 1 && N[10] != 0);
  ASSERT(with_limb9 || N[9] == 0);
  ASSERT(&dst != &N);
  const mp_limb_t n9 = with_limb9 ? N[9] : 0;
  const mp_limb_t n10 = N[10];

  square_scratch s;
  cross_products(s, x);
  double_and_add_squares(s, x);

  // A = (L*K mod 2^128)*2^576: limbs 9 and 10 of L*M mod 2^704.
  const mp_limb_t l0 = s.low[0];
  mp_limb_t a9 = 0;
  mp_limb_t a10 = l0 * n10;
  if constexpr (with_limb9) {
    const detail::limb_product p = detail::limb_product{l0} * n9;
    a9 = detail::low_word(p);
    a10 += detail::high_word(p) + s.low[1] * n9;
  }
  const mp_limb_t b = quotient(s, a9, a10);

  s.low[10] = a10;
  add_q_times_n10(s, n10, b);
  if constexpr (with_limb9) {
    s.low[9] = a9;
    add_q_times_n9(s, n9);
    ASSERT(s.low[9] == 0);
  }
  ASSERT(s.low[10] == 0);

  // dst is written only here, after the last read of x.
  detail::reduce_once(dst, s.high, n9, n10);
}

}  // namespace

void mont_sqr_two_limb_adx(residue704& dst, const residue704& x, const residue704& N) {
  mont_sqr_sparse_adx<true>(dst, x, N);
}

void mont_sqr_one_limb_adx(residue704& dst, const residue704& x, const residue704& N) {
  mont_sqr_sparse_adx<false>(dst, x, N);
}

}  // namespace sorvek
