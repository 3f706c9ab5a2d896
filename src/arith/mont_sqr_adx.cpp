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
//  4. q*K added onto the square: q*N[10] in the one-limb shape; in the
//     two-limb shape (q*2^s)*k, with K = k*2^s, one row of 12 products by k
//     rather than two of 11 by N[9] and N[10], the shift done within step 3.
// Step 4 adds the row straight onto T, with T's words 9 and 10 replaced by
// A's. Those two words then sum to 0 mod 2^128 (q*K = -A' mod 2^128, where
// A = A'*2^576), which carries the [A != 0] of the portable formula into
// word 11 by itself; the borrow b of step 3 enters word 11 on the OF chain,
// as its first carry or inside a high word. Words 11 to 22 are then
// (T + q*N)/2^704 < 2N, and one conditional subtraction of N over all twelve
// words, free of branches like that of every product, reduces it fully.
//
// On the Zen 3 where this was measured the squaring is bound by the number
// of mulx and flag operations rather than by its carry chains: the cross
// products run at about 1.5 cycles per product, and keeping the reduction's
// words in registers instead of memory gained nothing measurable.
#include "arith/mont_mul_rows.hpp"
#include "arith/mont_sqr.hpp"

#include <bit>
#include <cstddef>

#ifndef __x86_64__
#error "the squaring rows are written for x86-64"
#endif

namespace sorvek {

namespace {

using detail::accumulator;

// The words of one squaring: T = x*x in words 0 to 21 and the carry word 22
// of the reduction, so that words 11 to 22 hold the twelve-word result
// before the final subtraction; then q. The assembly addresses T's words
// as offsets from the start.
struct square_scratch {
  std::array<mp_limb_t, residue_limbs> low;  // words 0 to 10, L
  accumulator high;                          // words 11 to 22
  // q (one-limb shape), or q*2^s in twelve words (two-limb shape).
  std::array<mp_limb_t, residue_limbs + 1> q;
};
static_assert(offsetof(square_scratch, high) == residue_limbs * sizeof(mp_limb_t));
static_assert(offsetof(square_scratch, q) == (2 * residue_limbs + 1) * sizeof(mp_limb_t));

// The cross products keep the words that rows still add to in registers:
// every row starts two words above the one before and ends one word above
// it, so a row's words are ready for the next row without a round trip
// through memory, whose store-to-load latency would otherwise hold each row
// back by several cycles. Word w lives in register r(w mod 9): at most nine
// words are live at once. The two lowest words of a row are final once the
// row has passed them and go to memory there; the register of a stored word
// is reused for a word above.
//
// Each column puts the low word of its product on CF and the high word on
// OF, straight into the next word's register, so no high word waits a column.

// Loads limb i of x as the multiplier of a row, and clears CF and OF with
// the xor that zeroes the row's new top word (or lo, which mulx overwrites).
#define ROW_START(i, fresh)              \
  "movq 8*" #i "(%[x]), %%rdx\n\t"       \
  "xorl %k[" #fresh "], %k[" #fresh "]\n\t"

// Row 0 only writes: word j = low(x[0]*x[j]) + high(x[0]*x[j-1]) + CF, the
// high word going straight into the register of word j+1.
#define ROW0_COLUMN(j, r_w, r_next)                       \
  "mulxq 8*" #j "(%[x]), %[lo], %[" #r_next "]\n\t"       \
  "adcxq %[lo], %[" #r_w "]\n\t"

// Word i+j += low(x[i]*x[j]) on CF, word i+j+1 += its high word on OF.
#define COLUMN(j, r_w, r_next)                            \
  "mulxq 8*" #j "(%[x]), %[lo], %[hi]\n\t"                \
  "adcxq %[lo], %[" #r_w "]\n\t"                          \
  "adoxq %[hi], %[" #r_next "]\n\t"

// The last carry on CF into the row's top word. The sum of the rows so far
// fits below that word's top, so nothing carries out of it, and OF is 0.
#define TOP_CARRY(r_top) "adcq $0, %[" #r_top "]\n\t"

#define STORE(r, w) "movq %[" #r "], 8*" #w "(%[t])\n\t"

// Zeroes a register for a new word without touching the flags.
#define CLEAR(r) "movl $0, %k[" #r "]\n\t"

// Words 1 to 20 of T: the cross products x[i]*x[j], i < j, at word i+j.
inline void cross_products(square_scratch& s, const residue704& x) {
  mp_limb_t lo, hi, r0, r1, r2, r3, r4, r5, r6, r7, r8;
  // volatile: the results are in memory only, and no output names them.
  asm volatile(      // Row 0: words 1 to 11 = x[0]*x[1..10]. Words 1 and 2 are final at once.
      ROW_START(0, lo)
      "mulxq 8*1(%[x]), %[lo], %[r2]\n\t"
      STORE(lo, 1)
      ROW0_COLUMN(2, r2, r3) STORE(r2, 2)
      ROW0_COLUMN(3, r3, r4)
      ROW0_COLUMN(4, r4, r5)
      ROW0_COLUMN(5, r5, r6)
      ROW0_COLUMN(6, r6, r7)
      ROW0_COLUMN(7, r7, r8)
      ROW0_COLUMN(8, r8, r0)
      ROW0_COLUMN(9, r0, r1)
      ROW0_COLUMN(10, r1, r2)
      TOP_CARRY(r2)
      // Row 1: words 3 to 12 += x[1]*x[2..10]; words 3 and 4 are final.
      ROW_START(1, lo)
      COLUMN(2, r3, r4) STORE(r3, 3) CLEAR(r3)
      COLUMN(3, r4, r5) STORE(r4, 4)
      COLUMN(4, r5, r6)
      COLUMN(5, r6, r7)
      COLUMN(6, r7, r8)
      COLUMN(7, r8, r0)
      COLUMN(8, r0, r1)
      COLUMN(9, r1, r2)
      COLUMN(10, r2, r3)
      TOP_CARRY(r3)
      // Row 2: words 5 to 13 += x[2]*x[3..10]; words 5 and 6 are final.
      ROW_START(2, r4)
      COLUMN(3, r5, r6) STORE(r5, 5)
      COLUMN(4, r6, r7) STORE(r6, 6)
      COLUMN(5, r7, r8)
      COLUMN(6, r8, r0)
      COLUMN(7, r0, r1)
      COLUMN(8, r1, r2)
      COLUMN(9, r2, r3)
      COLUMN(10, r3, r4)
      TOP_CARRY(r4)
      // Row 3: words 7 to 14 += x[3]*x[4..10]; words 7 and 8 are final.
      ROW_START(3, r5)
      COLUMN(4, r7, r8) STORE(r7, 7)
      COLUMN(5, r8, r0) STORE(r8, 8)
      COLUMN(6, r0, r1)
      COLUMN(7, r1, r2)
      COLUMN(8, r2, r3)
      COLUMN(9, r3, r4)
      COLUMN(10, r4, r5)
      TOP_CARRY(r5)
      // Row 4: words 9 to 15 += x[4]*x[5..10]; words 9 and 10 are final.
      ROW_START(4, r6)
      COLUMN(5, r0, r1) STORE(r0, 9)
      COLUMN(6, r1, r2) STORE(r1, 10)
      COLUMN(7, r2, r3)
      COLUMN(8, r3, r4)
      COLUMN(9, r4, r5)
      COLUMN(10, r5, r6)
      TOP_CARRY(r6)
      // Row 5: words 11 to 16 += x[5]*x[6..10]; words 11 and 12 are final.
      ROW_START(5, r7)
      COLUMN(6, r2, r3) STORE(r2, 11)
      COLUMN(7, r3, r4) STORE(r3, 12)
      COLUMN(8, r4, r5)
      COLUMN(9, r5, r6)
      COLUMN(10, r6, r7)
      TOP_CARRY(r7)
      // Row 6: words 13 to 17 += x[6]*x[7..10]; words 13 and 14 are final.
      ROW_START(6, r8)
      COLUMN(7, r4, r5) STORE(r4, 13)
      COLUMN(8, r5, r6) STORE(r5, 14)
      COLUMN(9, r6, r7)
      COLUMN(10, r7, r8)
      TOP_CARRY(r8)
      // Row 7: words 15 to 18 += x[7]*x[8..10]; words 15 and 16 are final.
      ROW_START(7, r0)
      COLUMN(8, r6, r7) STORE(r6, 15)
      COLUMN(9, r7, r8) STORE(r7, 16)
      COLUMN(10, r8, r0)
      TOP_CARRY(r0)
      // Row 8: words 17 to 19 += x[8]*x[9..10]; words 17 and 18 are final.
      ROW_START(8, r1)
      COLUMN(9, r8, r0) STORE(r8, 17)
      COLUMN(10, r0, r1) STORE(r0, 18)
      TOP_CARRY(r1)
      // Row 9: words 19 to 20 += x[9]*x[10..10]; words 19 and 20 are final.
      ROW_START(9, r2)
      COLUMN(10, r1, r2) STORE(r1, 19)
      TOP_CARRY(r2)
      STORE(r2, 20)
      : [lo] "=&r"(lo), [hi] "=&r"(hi), [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2),
        [r3] "=&r"(r3), [r4] "=&r"(r4), [r5] "=&r"(r5), [r6] "=&r"(r6), [r7] "=&r"(r7),
        [r8] "=&r"(r8)
      // Every word goes through the registers; the memory clobber, rather
      // than operands for s and x, leaves no register to their addresses.
      : [t] "r"(s.low.data()), [x] "r"(x.data())
      : "rdx", "cc", "memory");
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

// The rows of q*N: rdx holds N[10] or N[9], and the row adds rdx*q[j] onto
// the words at %[t], one column at a time through a register: word w +=
// low(rdx*q[j]) on CF and += the high word of the previous column's product
// on OF. h_prev and h_next alternate between two registers, because the high
// word is used one column after its mulx.
#define ADD_ROW_FIRST(j, w)                        \
  "mulxq 8*" #j "(%[q]), %[lo], %[ha]\n\t"        \
  "movq 8*" #w "(%[t]), %[word]\n\t"               \
  "adcxq %[lo], %[word]\n\t"                       \
  "movq %[word], 8*" #w "(%[t])\n\t"

#define ADD_ROW_COLUMN(j, w, h_prev, h_next)               \
  "mulxq 8*" #j "(%[q]), %[lo], %[" #h_next "]\n\t"       \
  "movq 8*" #w "(%[t]), %[word]\n\t"                       \
  "adcxq %[lo], %[word]\n\t"                               \
  "adoxq %[" #h_prev "], %[word]\n\t"                      \
  "movq %[word], 8*" #w "(%[t])\n\t"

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

// Words 10 to 22 += q*N[10]*2^640, plus b at word 11. Word 22 is written,
// not added to: nothing before this row reaches it.
inline void add_q_times_n10(square_scratch& s, mp_limb_t n10, mp_limb_t b) {
  mp_limb_t lo, ha, hb, word, zero;
  asm("xorl %k[zero], %k[zero]\n\t"
      // 2^63-1 + b overflows as a signed number exactly when b = 1 and never
      // as an unsigned one: CF = 0, OF = b. The OF chain starts at word 11.
      "movabsq $0x7fffffffffffffff, %[word]\n\t"
      "addq %[b], %[word]\n\t"
      ADD_ROW_FIRST(0, 10)
      ADD_ROW_COLUMN(1, 11, ha, hb)
      ADD_ROW_COLUMN(2, 12, hb, ha)
      ADD_ROW_COLUMN(3, 13, ha, hb)
      ADD_ROW_COLUMN(4, 14, hb, ha)
      ADD_ROW_COLUMN(5, 15, ha, hb)
      ADD_ROW_COLUMN(6, 16, hb, ha)
      ADD_ROW_COLUMN(7, 17, ha, hb)
      ADD_ROW_COLUMN(8, 18, hb, ha)
      ADD_ROW_COLUMN(9, 19, ha, hb)
      ADD_ROW_COLUMN(10, 20, hb, ha)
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

// In the two-limb shape K = N[9] + N[10]*2^64 = k*2^s with s = n - 576, the
// trailing zero count of N[9], so q*K = (q*2^s)*k: one row of twelve
// products by k instead of two rows of eleven by N[9] and N[10]. The shift
// is folded into the quotient's subtraction: shlx, shrx and lea leave the
// borrow in CF alone, and the two shifted parts of a word share no bit, so
// lea adds them as an or would.
#define SHIFTED_WORD(j)                                      \
  "shlxq %[s], %[word], %[lo]\n\t"                           \
  "shrxq %[s_down], %[prev], %[hi]\n\t"                      \
  "leaq (%[lo], %[hi]), %[lo]\n\t"                           \
  "movq %[lo], 8*" #j "(%[q])\n\t"                           \
  "movq %[word], %[prev]\n\t"
#define SHIFTED_SUBTRACT_WORD(j, a)                          \
  a "sbbq 8*" #j "(%[t]), %[word]\n\t"                       \
  SHIFTED_WORD(j)

// q*2^s for q = (A - L) mod 2^704, in twelve words; returns the borrow b as
// quotient does.
inline mp_limb_t shifted_quotient(square_scratch& s, mp_limb_t a9, mp_limb_t a10,
                                  mp_limb_t shift) {
  mp_limb_t word, prev, lo, hi, borrow;
  const mp_limb_t shift_down = 64 - shift;
  asm("xorl %k[word], %k[word]\n\t"
      "xorl %k[prev], %k[prev]\n\t"  // q's word -1: clears CF for the first sbb
      "subq 8*0(%[t]), %[word]\n\t"
      SHIFTED_WORD(0)
      // Words 1 to 8 of A are zero; movl $0 keeps the borrow in CF.
      SHIFTED_SUBTRACT_WORD(1, "movl $0, %k[word]\n\t")
      SHIFTED_SUBTRACT_WORD(2, "movl $0, %k[word]\n\t")
      SHIFTED_SUBTRACT_WORD(3, "movl $0, %k[word]\n\t")
      SHIFTED_SUBTRACT_WORD(4, "movl $0, %k[word]\n\t")
      SHIFTED_SUBTRACT_WORD(5, "movl $0, %k[word]\n\t")
      SHIFTED_SUBTRACT_WORD(6, "movl $0, %k[word]\n\t")
      SHIFTED_SUBTRACT_WORD(7, "movl $0, %k[word]\n\t")
      SHIFTED_SUBTRACT_WORD(8, "movl $0, %k[word]\n\t")
      SHIFTED_SUBTRACT_WORD(9, "movq %[a9], %[word]\n\t")
      SHIFTED_SUBTRACT_WORD(10, "movq %[a10], %[word]\n\t")
      "sbbq %[borrow], %[borrow]\n\t"  // 0 or all ones
      "negq %[borrow]\n\t"
      "shrxq %[s_down], %[prev], %[hi]\n\t"
      "movq %[hi], 8*11(%[q])\n\t"
      : [word] "=&r"(word), [prev] "=&r"(prev), [lo] "=&r"(lo), [hi] "=&r"(hi),
        [borrow] "=&r"(borrow), "+m"(s)
      : [t] "r"(s.low.data()), [q] "r"(s.q.data()), [a9] "r"(a9), [a10] "r"(a10),
        [s] "r"(shift), [s_down] "r"(shift_down)
      : "cc");
  return borrow;
}

// Words 9 to 22 += (q*2^s)*k*2^576, plus b at word 11. b rides on the high
// word of the second product, which is at most 2^64-2 and so takes it
// without a carry; lea adds it without touching the flags. Word 22 is
// written, not added to: nothing before this row reaches it.
inline void add_shifted_q_times_k(square_scratch& s, mp_limb_t k, mp_limb_t b) {
  mp_limb_t lo, ha, hb, word, zero;
  asm("xorl %k[zero], %k[zero]\n\t"
      ADD_ROW_FIRST(0, 9)
      ADD_ROW_COLUMN(1, 10, ha, hb)
      "leaq (%[hb], %[b]), %[hb]\n\t"
      ADD_ROW_COLUMN(2, 11, hb, ha)
      ADD_ROW_COLUMN(3, 12, ha, hb)
      ADD_ROW_COLUMN(4, 13, hb, ha)
      ADD_ROW_COLUMN(5, 14, ha, hb)
      ADD_ROW_COLUMN(6, 15, hb, ha)
      ADD_ROW_COLUMN(7, 16, ha, hb)
      ADD_ROW_COLUMN(8, 17, hb, ha)
      ADD_ROW_COLUMN(9, 18, ha, hb)
      ADD_ROW_COLUMN(10, 19, hb, ha)
      ADD_ROW_COLUMN(11, 20, ha, hb)
      LAST_HIGH_COLUMN(21, hb)
      "movq %[zero], %[word]\n\t"
      "adcxq %[zero], %[word]\n\t"
      "adoxq %[zero], %[word]\n\t"
      "movq %[word], 8*22(%[t])\n\t"
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),
        [zero] "=&r"(zero), "+m"(s)
      : [t] "r"(s.low.data()), [q] "r"(s.q.data()), "d"(k), [b] "r"(b)
      : "cc");
}

// One word of T - N: word w of the result, minus n (an immediate or a
// register operand), minus the borrow; stored in q, which is dead by now.
#define SUBTRACT_WORD(insn, w, n)             \
  "movq 8*(11+" #w ")(%[t]), %[word]\n\t"  \
  insn " " n ", %[word]\n\t"                \
  "movq %[word], 8*" #w "(%[q])\n\t"

#define SELECT_WORD(w)                        \
  "movq 8*" #w "(%[q]), %[word]\n\t"         \
  "cmovcq 8*(11+" #w ")(%[t]), %[word]\n\t"  \
  "movq %[word], 8*" #w "(%[dst])\n\t"

// dst = T - N if T >= N, else T, for T in words 11 to 22: the subtraction
// over all twelve words, then each word picked by the borrow with cmov, so
// that no branch depends on the data. Word 11 of the pick is 0 either way.
inline void subtract_n_once(residue704& dst, square_scratch& s, mp_limb_t n9, mp_limb_t n10) {
  mp_limb_t word;
  asm(SUBTRACT_WORD("subq", 0, "$1")
      SUBTRACT_WORD("sbbq", 1, "$0")
      SUBTRACT_WORD("sbbq", 2, "$0")
      SUBTRACT_WORD("sbbq", 3, "$0")
      SUBTRACT_WORD("sbbq", 4, "$0")
      SUBTRACT_WORD("sbbq", 5, "$0")
      SUBTRACT_WORD("sbbq", 6, "$0")
      SUBTRACT_WORD("sbbq", 7, "$0")
      SUBTRACT_WORD("sbbq", 8, "$0")
      SUBTRACT_WORD("sbbq", 9, "%[n9]")
      SUBTRACT_WORD("sbbq", 10, "%[n10]")
      "movq 8*22(%[t]), %[word]\n\t"
      "sbbq $0, %[word]\n\t"
      // CF set: T < N, keep T. cmov leaves the flags alone.
      SELECT_WORD(0) SELECT_WORD(1) SELECT_WORD(2) SELECT_WORD(3) SELECT_WORD(4)
      SELECT_WORD(5) SELECT_WORD(6) SELECT_WORD(7) SELECT_WORD(8) SELECT_WORD(9)
      SELECT_WORD(10)
      : [word] "=&r"(word), "=m"(dst), "+m"(s)
      : [t] "r"(s.low.data()), [q] "r"(s.q.data()), [dst] "r"(dst.data()), [n9] "r"(n9),
        [n10] "r"(n10)
      : "cc");
}

#undef ROW_START
#undef ROW0_COLUMN
#undef COLUMN
#undef TOP_CARRY
#undef STORE
#undef CLEAR
#undef ADD_ROW_FIRST
#undef ADD_ROW_COLUMN
#undef LAST_HIGH_COLUMN
#undef CARRY_COLUMN
#undef DIAGONAL
#undef SUBTRACT_WORD
#undef SHIFTED_WORD
#undef SHIFTED_SUBTRACT_WORD
#undef SELECT_WORD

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

  // A limb 9 of 0 is a one-limb modulus, which takes the one-limb row.
  if (with_limb9 && n9 != 0) {
    // N[9] = k << (n - 576) for 577 <= n, so K = k*2^s with s = n - 576 once
    // k is odd, or more for an even k, which only moves k's own zeros into
    // s: 1 <= s <= 63 and K >> s fits in a limb.
    const mp_limb_t shift = static_cast<mp_limb_t>(std::countr_zero(n9));
    const mp_limb_t k = (n9 >> shift) | (n10 << (64 - shift));
    ASSERT(shift >= 1 && (k >> (64 - shift)) == n10);
    const mp_limb_t b = shifted_quotient(s, a9, a10, shift);
    s.low[9] = a9;
    s.low[10] = a10;
    add_shifted_q_times_k(s, k, b);
    ASSERT(s.low[9] == 0);
  } else {
    const mp_limb_t b = quotient(s, a9, a10);
    s.low[10] = a10;
    add_q_times_n10(s, n10, b);
  }
  ASSERT(s.low[10] == 0);

  // dst is written only here, after the last read of x.
  subtract_n_once(dst, s, n9, n10);
}

}  // namespace

void mont_sqr_two_limb_adx(residue704& dst, const residue704& x, const residue704& N) {
  mont_sqr_sparse_adx<true>(dst, x, N);
}

void mont_sqr_one_limb_adx(residue704& dst, const residue704& x, const residue704& N) {
  mont_sqr_sparse_adx<false>(dst, x, N);
}

}  // namespace sorvek
