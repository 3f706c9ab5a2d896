// mont_sqr_two_limb_adx, mont_sqr_one_limb_adx: dst = x*x*2^-704 mod N with
// the products in x86-64 assembly for CPUs with BMI2 and ADX; and
// mont_sqr_repeatedly_*_adx, chains of them in place. Same results as
// mont_sqr_two_limb and mont_sqr_one_limb; only called when
// cpu_has_mulx_adx().
//
// Every row of products runs two independent carry chains, as in the rows of
// mont_mul_adx.cpp: mulx leaves the flags alone, the low words of the
// products go in on CF (adcx) and the high words on OF (adox). The work is
// that of the portable squaring (see mont_sqr.hpp and mont_sqr_portable.cpp):
//  1. the 55 cross products x[i]*x[j], i < j: five rows after a first row
//     that only writes, then the last ten products in two longer chains;
//  2. in the same block, a pass that doubles them (adcx of a word with
//     itself, CF carrying the top bit on) and adds the 11 squares x[i]^2
//     (adox), in two halves: words 0 to 11 between the rows and the
//     chains, the rest at the end;
//  3. the quotient q = A - L, with A from three products (one in the
//     one-limb shape);
//  4. q*K added onto the square: q*N[10] in the one-limb shape; in the
//     two-limb shape (q*2^s)*k, with K = k*2^s, one row of 12 products by k
//     rather than two of 11 by N[9] and N[10].
// Step 4 adds the row straight onto T, with T's words 9 and 10 replaced by
// A's. Those two words then sum to 0 mod 2^128 (q*K = -A' mod 2^128, where
// A = A'*2^576), which carries the [A != 0] of the portable formula into
// word 11 by itself; the borrow b of step 3 enters word 11 on the OF chain,
// as its first carry or inside a high word. Words 11 to 22 are then
// (T + q*N)/2^704 < 2N, and one conditional subtraction of N over all twelve
// words, free of branches like that of every product, reduces it fully.
//
// In a chain modulo N < 2^702 every square but the last skips that
// subtraction: 4N < 2^704, so an x below 2N gives (T + q*N)/2^704 below 2N
// again, and the last square's subtraction brings the value below N. Those
// squares are written into the chain's value by the row of step 4 itself.
//
// Nearly always L[0] != 0, and then every borrow of A - L below word 9 is 1:
// q's words 0 to 8 are -L[0] and ~L[j], which depend on L alone. In the
// two-limb shape the square forms them, shifted by s, in SSE2 registers as
// soon as L is final, while its last products still run on the integer
// units; q's words 9 and 10, which need A, follow in one short block. The
// one-limb row forms its unshifted q words from L as it goes. With L[0] = 0
// the quotient is subtracted in full instead, over the same words.
//
// What bounds a squaring, as measured on a Zen 3: the integer units. A
// column of mulx, adcx and adox takes about 1.5 cycles even alone, and each
// further integer instruction among them about half a cycle more, while
// SSE2 instructions and loads and stores from registers cost next to
// nothing; two independent chains of squarings, interleaved, run no faster
// than one. Hence:
//  - the rows keep T's words in registers between them, and end each row
//    with adcx from a zeroed register rather than adc $0, which writes all
//    the flags (that cost about 4 ns over the 55 products); the last ten
//    products run as two chains, which saves two of the ten top carries
//    (about 2 ns);
//  - the two-limb q*2^s comes from SSE2 shifts inside the square rather
//    than shlx, shrx and lea per word in the row (about 2 ns), and the
//    glue around the row is assembly, where C++ spent three times the
//    instructions on two borrows;
//  - a chain works out N's constants once (sparse_modulus), and the
//    squares it leaves below 2N go from the row straight into the chain's
//    value, so that the next square starts on the low words while the row
//    still works on the high ones (about a tenth of a whole search).
// Tried and dropped: rows over a pre-doubled x (x[i]*2x[j], with x[i]^2 as
// each row's first column and no doubling pass), no faster for the same 66
// columns plus the doubling of x; forming q in SSE2 between the square and
// the row, 2 to 3.5 ns slower for the row's wait; shld for the shift, two
// cycles and a write of the flags; the shifted q words for the one-limb
// shape too, slower than the row's not.
#include "arith/scalar/mont_mul_rows.hpp"
#include "arith/scalar/mont_sqr.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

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
  mp_limb_t n9, n10;  // N's limbs 9 and 10, for the final subtraction
};
static_assert(offsetof(square_scratch, n9) == (3 * residue_limbs + 2) * sizeof(mp_limb_t));
static_assert(offsetof(square_scratch, high) == residue_limbs * sizeof(mp_limb_t));
static_assert(offsetof(square_scratch, q) == (2 * residue_limbs + 1) * sizeof(mp_limb_t));

// The cross products keep the words that rows still add to in registers:
// every row starts two words above the one before and ends one word above
// it, so a row's words are ready for the next row without a round trip
// through memory, whose store-to-load latency would otherwise hold each row
// back by several cycles. Word w lives in register r(w mod 9): at most nine
// words are live at once. The two lowest words of a row are final once the
// row has passed them and go to memory there; the register of a stored word
// is reused for a word above. Words 8 to 20 are never stored by the rows:
// the doubling pass takes them from their registers before these are
// reused, or at the end.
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
// adcx from a register kept at zero rather than adc $0: adc writes all the
// flags, which on Zen 3 slowed the rows by a fifth; so did zeroing hi with
// movl for each row instead. Without optimization GCC keeps rbp for the
// frame, which leaves the rows no register to spare, and the rows take the
// slower form there: the same sums either way. ADD_CARRIES(r, spare) adds
// both CF and OF into r the same way, spare standing in for the zero
// register where there is none.
#if defined(__OPTIMIZE__)
#define SQUARE_ZERO_REGISTER 1
#define TOP_CARRY(r_top) "adcxq %[zero], %[" #r_top "]\n\t"
#define ADD_CARRIES(r, spare) "adcxq %[zero], " r "\n\t" "adoxq %[zero], " r "\n\t"
#else
#define SQUARE_ZERO_REGISTER 0
#define TOP_CARRY(r_top) "movl $0, %k[hi]\n\t" "adcxq %[hi], %[" #r_top "]\n\t"
#define ADD_CARRIES(r, spare) \
  "movq $0, " spare "\n\t" "adcxq " spare ", " r "\n\t" "adoxq " spare ", " r "\n\t"
#endif

#define STORE(r, w) "movq %[" #r "], 8*" #w "(%[t])\n\t"

// Zeroes a register for a new word without touching the flags.
#define CLEAR(r) "movl $0, %k[" #r "]\n\t"

// One step of the doubling pass: words 2i and 2i+1 doubled, with x[i]^2
// added. A word in memory is added twice, once on each chain (lo + w + CF,
// then + w + OF), which doubles it without a load into a register of its
// own; a word the rows left in a register is doubled on CF and takes the
// square's word on OF.
#define SQUARE_OF(i)                           \
  "movq 8*" #i "(%[x]), %%rdx\n\t"             \
  "mulxq %%rdx, %[lo], %[hi]\n\t"
#define DOUBLE_MEM(w, r)                       \
  "adcxq 8*" #w "(%[t]), %[" #r "]\n\t"        \
  "adoxq 8*" #w "(%[t]), %[" #r "]\n\t"        \
  "movq %[" #r "], 8*" #w "(%[t])\n\t"
#define DOUBLE_REG(r, sq, w)                   \
  "adcxq %[" #r "], %[" #r "]\n\t"             \
  "adoxq %[" #sq "], %[" #r "]\n\t"            \
  "movq %[" #r "], 8*" #w "(%[t])\n\t"
#define DIAGONAL_MEM(i, w0, w1) SQUARE_OF(i) DOUBLE_MEM(w0, lo) DOUBLE_MEM(w1, hi)
#define DIAGONAL_REG(i, r0, w0, r1, w1) SQUARE_OF(i) DOUBLE_REG(r0, lo, w0) DOUBLE_REG(r1, hi, w1)

// q*2^s (see sparse_modulus), words 0 to 8, from L for L[0] != 0:
// word j is (q[j] << s) | (q[j-1] >> (64-s)), with q[-1] = 0, q[0] = -L[0]
// and q[j] = ~L[j] above, so that words 2 to 8 are ~((L[j] << s) |
// (L[j-1] >> (64-s))). %[up] holds s and %[down] 64-s; s = 0, a one-limb
// modulus given to the two-limb squaring, gives q itself (down = 64 shifts
// everything out), which the one-limb row does not read. Nothing here
// touches the integer registers or the flags.
#define SHIFTED_COMPLEMENT_PAIR(j)                     \
  "movdqu 8*" #j "(%[t]), %%xmm8\n\t"                  \
  "movdqu 8*(" #j "-1)(%[t]), %%xmm9\n\t"              \
  "psllq %[up], %%xmm8\n\t"                            \
  "psrlq %[down], %%xmm9\n\t"                          \
  "por %%xmm9, %%xmm8\n\t"                             \
  "pxor %%xmm15, %%xmm8\n\t"                           \
  "movdqu %%xmm8, 8*(23+" #j ")(%[t])\n\t"
#define SHIFTED_QUOTIENT_WORDS                         \
  "pcmpeqd %%xmm15, %%xmm15\n\t" /* all ones */        \
  /* words 0 and 1: (0, -1) - (L[0], L[1]) */          \
  "movdqa %%xmm15, %%xmm10\n\t"                        \
  "pslldq $8, %%xmm10\n\t"                             \
  "movdqu 8*0(%[t]), %%xmm8\n\t"                       \
  "psubq %%xmm8, %%xmm10\n\t"                          \
  "movdqa %%xmm10, %%xmm9\n\t"                         \
  "pslldq $8, %%xmm9\n\t" /* (q[-1], q[0]) */          \
  "psllq %[up], %%xmm10\n\t"                           \
  "psrlq %[down], %%xmm9\n\t"                          \
  "por %%xmm9, %%xmm10\n\t"                            \
  "movdqu %%xmm10, 8*23(%[t])\n\t"                     \
  SHIFTED_COMPLEMENT_PAIR(2)                           \
  SHIFTED_COMPLEMENT_PAIR(4)                           \
  SHIFTED_COMPLEMENT_PAIR(6)                           \
  "movq 8*8(%[t]), %%xmm8\n\t"                         \
  "movq 8*7(%[t]), %%xmm9\n\t"                         \
  "psllq %[up], %%xmm8\n\t"                            \
  "psrlq %[down], %%xmm9\n\t"                          \
  "por %%xmm9, %%xmm8\n\t"                             \
  "pxor %%xmm15, %%xmm8\n\t"                           \
  "movq %%xmm8, 8*(23+8)(%[t])\n\t"

// All 22 words of T = x*x: the cross products x[i]*x[j], i < j, at word i+j,
// then doubled with the squares added. Words 0 and 21, which no cross
// product reaches, are taken as 0; x*x < 2^1408 leaves no carry out of
// word 21.
//
// The doubling pass runs in two halves. The words are final up to word 12
// after row 5, and the ten products left after it mostly wait on each
// other; words 0 to 11 are doubled between row 5 and those products, where
// that half's chain runs while they do, instead of adding its length after
// them. Its carry c <= 2 into word 12 waits in word 22, which the
// reduction forms afresh later (or leaves, unread, below 2N); the second
// half adds it to the low word of
// x[6]^2, which is 0 or 1 mod 4 as every square is, so at most 2^64-3, and
// takes c without a carry. Words 8 to 11 are still in the registers of
// rows 3 to 5 then, and are not stored by the rows. With quotient_words
// (the two-limb shape), once the first half has stored L, the quotient's
// words 0 to 8 are formed from it in s.q, shifted by the count in up
// (SHIFTED_QUOTIENT_WORDS).
template <bool quotient_words>
[[gnu::always_inline]] inline void square(square_scratch& s, const residue704& x, __m128i up,
                                          __m128i down) {
  mp_limb_t lo, hi, r0, r1, r2, r3, r4, r5, r6, r7, r8;
#if SQUARE_ZERO_REGISTER
  mp_limb_t zero;
#endif
  // volatile: the results are in memory only, and no output names them.
  asm volatile(      // Row 0: words 1 to 11 = x[0]*x[1..10]. Words 1 and 2 are final at once.
#if SQUARE_ZERO_REGISTER
      "xorl %k[zero], %k[zero]\n\t"
#endif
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
      // Row 3: words 7 to 14 += x[3]*x[4..10]; words 7 and 8 are final,
      // word 8 staying in r8 until row 6.
      ROW_START(3, r5)
      COLUMN(4, r7, r8) STORE(r7, 7)
      COLUMN(5, r8, r0)
      COLUMN(6, r0, r1)
      COLUMN(7, r1, r2)
      COLUMN(8, r2, r3)
      COLUMN(9, r3, r4)
      COLUMN(10, r4, r5)
      TOP_CARRY(r5)
      // Row 4: words 9 to 15 += x[4]*x[5..10]; words 9 and 10 are final in
      // r0 and r1.
      ROW_START(4, r6)
      COLUMN(5, r0, r1)
      COLUMN(6, r1, r2)
      COLUMN(7, r2, r3)
      COLUMN(8, r3, r4)
      COLUMN(9, r4, r5)
      COLUMN(10, r5, r6)
      TOP_CARRY(r6)
      // Row 5: words 11 to 16 += x[5]*x[6..10]; words 11 and 12 are final
      // in r2 and r3.
      ROW_START(5, r7)
      COLUMN(6, r2, r3)
      COLUMN(7, r3, r4)
      COLUMN(8, r4, r5)
      COLUMN(9, r5, r6)
      COLUMN(10, r6, r7)
      TOP_CARRY(r7)
      // The first half of the doubling pass, words 0 to 11; xor clears CF
      // and OF. Then c, the carry into word 12 on both chains, into word 22.
      "xorl %k[lo], %k[lo]\n\t"
      SQUARE_OF(0)
      "movq %[lo], 8*0(%[t])\n\t"
      DOUBLE_MEM(1, hi)
      DIAGONAL_MEM(1, 2, 3)
      DIAGONAL_MEM(2, 4, 5)
      DIAGONAL_MEM(3, 6, 7)
      DIAGONAL_REG(4, r8, 8, r0, 9)
      DIAGONAL_REG(5, r1, 10, r2, 11)
      "movl $0, %k[lo]\n\t"
      ADD_CARRIES("%[lo]", "%[hi]")
      "movq %[lo], 8*22(%[t])\n\t"
      ".if %c[quotient_words]\n\t"
      SHIFTED_QUOTIENT_WORDS
      ".endif\n\t"
      // Rows 6 to 9 as two chains, each ending on a word no row has
      // written yet: x[7]*x[8..9] and x[8]*x[9] at words 15 to 17, with 18
      // as its top; then x[6]*x[7..10] and x[10]*x[7..9] at words 13 to
      // 19, with 20 as its top. When a chain takes a new multiplier at the
      // word its carries are due, mulx and the mov into rdx leave CF and OF
      // for that word and the next, and the chain goes on without a top
      // carry; once a high word has gone onto a word that held 0, OF is 0,
      // and the high word above goes straight into its register.
      "movq 8*7(%[x]), %%rdx\n\t"
      "xorl %k[r8], %k[r8]\n\t"  // word 17
      COLUMN(8, r6, r7)
      COLUMN(9, r7, r8)
      "movq 8*8(%[x]), %%rdx\n\t"
      "mulxq 8*9(%[x]), %[lo], %[r0]\n\t"
      "adcxq %[lo], %[r8]\n\t"
      TOP_CARRY(r0)
      "movq 8*6(%[x]), %%rdx\n\t"
      "xorl %k[r1], %k[r1]\n\t"  // word 19
      COLUMN(7, r4, r5)
      COLUMN(8, r5, r6)
      COLUMN(9, r6, r7)
      COLUMN(10, r7, r8)
      "movq 8*10(%[x]), %%rdx\n\t"
      COLUMN(7, r8, r0)
      COLUMN(8, r0, r1)
      "mulxq 8*9(%[x]), %[lo], %[r2]\n\t"
      "adcxq %[lo], %[r1]\n\t"
      TOP_CARRY(r2)
      // The second half, words 12 to 21, all in registers but word 21,
      // which is 0 before the carries. add leaves CF = 0 but may set OF, so
      // the xor that clears both comes after it; rdx is free once mulx has
      // read it.
      SQUARE_OF(6)
      "addq 8*22(%[t]), %[lo]\n\t"
      "xorl %%edx, %%edx\n\t"
      DOUBLE_REG(r3, lo, 12)
      DOUBLE_REG(r4, hi, 13)
      DIAGONAL_REG(7, r5, 14, r6, 15)
      DIAGONAL_REG(8, r7, 16, r8, 17)
      DIAGONAL_REG(9, r0, 18, r1, 19)
      SQUARE_OF(10)
      DOUBLE_REG(r2, lo, 20)
      ADD_CARRIES("%[hi]", "%%rdx")
      "movq %[hi], 8*21(%[t])\n\t"
      : [lo] "=&r"(lo), [hi] "=&r"(hi), [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2),
        [r3] "=&r"(r3), [r4] "=&r"(r4), [r5] "=&r"(r5), [r6] "=&r"(r6), [r7] "=&r"(r7),
        [r8] "=&r"(r8)
#if SQUARE_ZERO_REGISTER
        , [zero] "=&r"(zero)
#endif
      // Every word goes through the registers; the memory clobber, rather
      // than operands for s and x, leaves no register to their addresses.
      : [t] "r"(s.low.data()), [x] "r"(x.data()), [up] "x"(up), [down] "x"(down),
        [quotient_words] "i"(quotient_words ? 1 : 0)
      : "rdx", "cc", "memory", "xmm8", "xmm9", "xmm10", "xmm15");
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

// The rows of q*N: rdx holds N[10] or k, and the row adds rdx*q[j] onto
// T's words, one column at a time through a register: word w += low(rdx*q[j])
// on CF and += the high word of the previous column's product on OF. h_prev
// and h_next alternate between two registers, because the high word is used
// one column after its mulx.
//
// Words 11 to 21 are the result, and go to 8*w(%[out]): back into T, where
// the final subtraction takes them (below_n), or straight into dst
// (out = dst - 11 words), for a square that may stay below 2N. Then word
// 22, which stays 0 below 2N, is not formed either. Writing dst from the row
// lets the next square of a chain start on the low words of this one while
// the row still runs on its high words; taken through T and copied, the
// two-limb chain ran about a tenth slower. Words 9 and 10, which come to 0,
// stay in T.
#define ADD_ROW_FIRST(j, w)                        \
  "mulxq 8*" #j "(%[q]), %[lo], %[ha]\n\t"        \
  "movq 8*" #w "(%[t]), %[word]\n\t"               \
  "adcxq %[lo], %[word]\n\t"                       \
  "movq %[word], 8*" #w "(%[t])\n\t"

#define ADD_ROW_COLUMN_TO(base, j, w, h_prev, h_next)      \
  "mulxq 8*" #j "(%[q]), %[lo], %[" #h_next "]\n\t"       \
  "movq 8*" #w "(%[t]), %[word]\n\t"                       \
  "adcxq %[lo], %[word]\n\t"                               \
  "adoxq %[" #h_prev "], %[word]\n\t"                      \
  "movq %[word], 8*" #w "(%[" #base "])\n\t"
#define ADD_ROW_COLUMN(j, w, h_prev, h_next) ADD_ROW_COLUMN_TO(out, j, w, h_prev, h_next)

// The word the row reaches with its last high word; then, with below_n,
// word 22, which takes only the carries.
#define LAST_HIGH_COLUMN(w, h_prev)          \
  "movq 8*" #w "(%[t]), %[word]\n\t"         \
  "adcxq %[zero], %[word]\n\t"               \
  "adoxq %[" #h_prev "], %[word]\n\t"        \
  "movq %[word], 8*" #w "(%[out])\n\t"
#define TOP_WORD_IF_REDUCED_BELOW_N          \
  ".if %c[below_n]\n\t"                      \
  "movq %[zero], %[word]\n\t"                \
  "adcxq %[zero], %[word]\n\t"               \
  "adoxq %[zero], %[word]\n\t"               \
  "movq %[word], 8*22(%[t])\n\t"             \
  ".endif\n\t"

// Where a row puts word w of the result, 11 <= w <= 21, as an address
// (see above): T itself, or dst less 11 words.
inline std::uintptr_t result_words(square_scratch& s) {
  return reinterpret_cast<std::uintptr_t>(s.low.data());
}
inline std::uintptr_t result_words(residue704& dst) {
  return reinterpret_cast<std::uintptr_t>(dst.data()) - residue_limbs * sizeof(mp_limb_t);
}

// Word 22, when formed, is written, not added to: what the square left
// there was its own carry, already used. Every row writes through out, hence the memory clobber and volatile: no
// output names what it writes.
#define ROW_OPERANDS(multiplier)                                                  \
  : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),           \
    [zero] "=&r"(zero)                                                            \
  : [t] "r"(s.low.data()), [q] "r"(s.q.data()), [out] "r"(out), "d"(multiplier),  \
    [b] "r"(b), [below_n] "i"(below_n ? 1 : 0)                                    \
  : "cc", "memory"

// Words 10 to 22 += q*N[10]*2^640, plus b at word 11.
template <bool below_n>
inline void add_q_times_n10(std::uintptr_t out, square_scratch& s, mp_limb_t n10, mp_limb_t b) {
  mp_limb_t lo, ha, hb, word, zero;
  asm volatile("xorl %k[zero], %k[zero]\n\t"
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
      TOP_WORD_IF_REDUCED_BELOW_N
      ROW_OPERANDS(n10));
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

// For L[0] != 0, where the square has left q*2^s's words 0 to 8: q's
// words 9 and 10, A - L there with the borrow of 1 from below, and the words
// 9 to 11 of q*2^s that they reach; T's words 9 and 10 become A's. Returns
// the borrow b out of word 10, as shifted_quotient does. In one block, as
// the row waits on it: C++ spends three times the instructions on the two
// borrows.
inline mp_limb_t shifted_quotient_top(square_scratch& s, mp_limb_t a9, mp_limb_t a10,
                                      mp_limb_t shift, mp_limb_t shift_down) {
  mp_limb_t q9 = a9, q10 = a10, lo, hi, borrow;
  asm("stc\n\t"
      "sbbq 8*9(%[t]), %[q9]\n\t"
      "sbbq 8*10(%[t]), %[q10]\n\t"
      "sbbq %[borrow], %[borrow]\n\t"  // 0 or all ones
      "negq %[borrow]\n\t"
      "movq %[a9], 8*9(%[t])\n\t"
      "movq %[a10], 8*10(%[t])\n\t"
      "movq 8*8(%[t]), %[hi]\n\t"
      "notq %[hi]\n\t"  // q's word 8
      "shrxq %[s_down], %[hi], %[hi]\n\t"
      "shlxq %[s], %[q9], %[lo]\n\t"
      "orq %[hi], %[lo]\n\t"
      "movq %[lo], 8*(23+9)(%[t])\n\t"
      "shrxq %[s_down], %[q9], %[hi]\n\t"
      "shlxq %[s], %[q10], %[lo]\n\t"
      "orq %[hi], %[lo]\n\t"
      "movq %[lo], 8*(23+10)(%[t])\n\t"
      "shrxq %[s_down], %[q10], %[hi]\n\t"
      "movq %[hi], 8*(23+11)(%[t])\n\t"
      : [q9] "+&r"(q9), [q10] "+&r"(q10), [lo] "=&r"(lo), [hi] "=&r"(hi),
        [borrow] "=&r"(borrow), "+m"(s)
      : [t] "r"(s.low.data()), [a9] "r"(a9), [a10] "r"(a10), [s] "r"(shift),
        [s_down] "r"(shift_down)
      : "cc");
  return borrow;
}

// Words 9 to 22 += (q*2^s)*k*2^576, plus b at word 11. b rides on the high
// word of the second product, which is at most 2^64-2 and so takes it
// without a carry; lea adds it without touching the flags.
template <bool below_n>
inline void add_shifted_q_times_k(std::uintptr_t out, square_scratch& s, mp_limb_t k,
                                  mp_limb_t b) {
  mp_limb_t lo, ha, hb, word, zero;
  asm volatile("xorl %k[zero], %k[zero]\n\t"
      ADD_ROW_FIRST(0, 9)
      ADD_ROW_COLUMN_TO(t, 1, 10, ha, hb)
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
      TOP_WORD_IF_REDUCED_BELOW_N
      ROW_OPERANDS(k));
}

// The one-limb row when L[0] != 0, with q formed as the row goes: q's
// word 0 is -L[0] and words 1 to 9 are ~L[j] (every borrow below is 1); word
// 10 comes in at q's place. Each column takes its q word straight from a
// register, so the row need not wait for q to reach memory and come back.
// The shifted words that the square formed for the two-limb shape would
// spare the not, but the square runs slower for forming them.
#define NOT_L(j, cur) "movq 8*" #j "(%[t]), %[" #cur "]\n\t" "notq %[" #cur "]\n\t"
#define ROW_COLUMN_REG(m, w, h_prev, h_next)              \
  "mulxq %[" #m "], %[lo], %[" #h_next "]\n\t"            \
  "movq 8*" #w "(%[t]), %[word]\n\t"                       \
  "adcxq %[lo], %[word]\n\t"                               \
  "adoxq %[" #h_prev "], %[word]\n\t"                      \
  "movq %[word], 8*" #w "(%[out])\n\t"

// Words 10 to 22 += q*N[10]*2^640, plus b at word 11, as add_q_times_n10 does.
template <bool below_n>
inline void add_negated_row_n10(std::uintptr_t out, square_scratch& s, mp_limb_t n10,
                                mp_limb_t b) {
  mp_limb_t lo, ha, hb, word, zero, qa;
  asm volatile("movq 8*0(%[t]), %[qa]\n\t"
      "negq %[qa]\n\t"
      "xorl %k[zero], %k[zero]\n\t"
      // CF = 0, OF = b, as in add_q_times_n10.
      "movabsq $0x7fffffffffffffff, %[word]\n\t"
      "addq %[b], %[word]\n\t"
      "mulxq %[qa], %[lo], %[ha]\n\t"
      "movq 8*10(%[t]), %[word]\n\t"
      "adcxq %[lo], %[word]\n\t"
      "movq %[word], 8*10(%[t])\n\t"
      NOT_L(1, qa) ROW_COLUMN_REG(qa, 11, ha, hb)
      NOT_L(2, qa) ROW_COLUMN_REG(qa, 12, hb, ha)
      NOT_L(3, qa) ROW_COLUMN_REG(qa, 13, ha, hb)
      NOT_L(4, qa) ROW_COLUMN_REG(qa, 14, hb, ha)
      NOT_L(5, qa) ROW_COLUMN_REG(qa, 15, ha, hb)
      NOT_L(6, qa) ROW_COLUMN_REG(qa, 16, hb, ha)
      NOT_L(7, qa) ROW_COLUMN_REG(qa, 17, ha, hb)
      NOT_L(8, qa) ROW_COLUMN_REG(qa, 18, hb, ha)
      NOT_L(9, qa) ROW_COLUMN_REG(qa, 19, ha, hb)
      "movq 8*(23+10)(%[t]), %[qa]\n\t" ROW_COLUMN_REG(qa, 20, hb, ha)
      LAST_HIGH_COLUMN(21, ha)
      TOP_WORD_IF_REDUCED_BELOW_N
      : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),
        [zero] "=&r"(zero), [qa] "=&r"(qa)
      : [t] "r"(s.low.data()), [out] "r"(out), "d"(n10), [b] "r"(b),
        [below_n] "i"(below_n ? 1 : 0)
      : "cc", "memory");
}

// One word of T - N: word w of the result, minus n (an immediate or a
// memory operand), minus the borrow, kept in its own register until the
// borrow out of the top word is known.
#define SUBTRACT_WORD(insn, w, d, n)                   \
  "movq 8*(11+" #w ")(%[t]), %[" #d "]\n\t"          \
  insn " " n ", %[" #d "]\n\t"

// CF set: T < N, keep T. cmov leaves the flags alone.
#define SELECT_WORD(w, d)                              \
  "cmovcq 8*(11+" #w ")(%[t]), %[" #d "]\n\t"        \
  "movq %[" #d "], 8*" #w "(%[dst])\n\t"

// dst = T - N if T >= N, else T, for T in words 11 to 22: the subtraction
// over all twelve words, then each word picked by the borrow with cmov, so
// that no branch depends on the data. Word 11 of the pick is 0 either way.
inline void subtract_n_once(residue704& dst, square_scratch& s) {
  mp_limb_t d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, top;
  asm volatile(SUBTRACT_WORD("subq", 0, d0, "$1")
      SUBTRACT_WORD("sbbq", 1, d1, "$0")
      SUBTRACT_WORD("sbbq", 2, d2, "$0")
      SUBTRACT_WORD("sbbq", 3, d3, "$0")
      SUBTRACT_WORD("sbbq", 4, d4, "$0")
      SUBTRACT_WORD("sbbq", 5, d5, "$0")
      SUBTRACT_WORD("sbbq", 6, d6, "$0")
      SUBTRACT_WORD("sbbq", 7, d7, "$0")
      SUBTRACT_WORD("sbbq", 8, d8, "$0")
      SUBTRACT_WORD("sbbq", 9, d9, "8*35(%[t])")  // s.n9
      SUBTRACT_WORD("sbbq", 10, d10, "8*36(%[t])")  // s.n10
      SUBTRACT_WORD("sbbq", 11, top, "$0")
      SELECT_WORD(0, d0) SELECT_WORD(1, d1) SELECT_WORD(2, d2) SELECT_WORD(3, d3)
      SELECT_WORD(4, d4) SELECT_WORD(5, d5) SELECT_WORD(6, d6) SELECT_WORD(7, d7)
      SELECT_WORD(8, d8) SELECT_WORD(9, d9) SELECT_WORD(10, d10)
      : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [d4] "=&r"(d4),
        [d5] "=&r"(d5), [d6] "=&r"(d6), [d7] "=&r"(d7), [d8] "=&r"(d8), [d9] "=&r"(d9),
        [d10] "=&r"(d10), [top] "=&r"(top)
      // Every register holds a word; the memory clobber, rather than
      // operands for s and dst, leaves none to their addresses, and volatile
      // keeps the asm, whose results no output names.
      : [t] "r"(s.low.data()), [dst] "r"(dst.data())
      : "cc", "memory");
}

#undef ROW_START
#undef ROW0_COLUMN
#undef COLUMN
#undef TOP_CARRY
#undef SQUARE_ZERO_REGISTER
#undef STORE
#undef CLEAR
#undef ADD_ROW_FIRST
#undef ADD_ROW_COLUMN_TO
#undef ADD_ROW_COLUMN
#undef LAST_HIGH_COLUMN
#undef TOP_WORD_IF_REDUCED_BELOW_N
#undef ROW_OPERANDS
#undef DIAGONAL_MEM
#undef DIAGONAL_REG
#undef SQUARE_OF
#undef DOUBLE_MEM
#undef DOUBLE_REG
#undef ADD_CARRIES
#undef NOT_L
#undef ROW_COLUMN_REG
#undef SUBTRACT_WORD
#undef SHIFTED_WORD
#undef SHIFTED_SUBTRACT_WORD
#undef SELECT_WORD
#undef SHIFTED_COMPLEMENT_PAIR
#undef SHIFTED_QUOTIENT_WORDS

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

template <bool with_limb9>
[[gnu::target("bmi2,adx")]] inline sparse_modulus describe(const residue704& N) {
  ASSERT(N[0] == 1 && N[10] != 0);
  ASSERT(with_limb9 || N[9] == 0);
  sparse_modulus m;
  m.n9 = with_limb9 ? N[9] : 0;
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
template <bool with_limb9, bool full_reduction>
[[gnu::target("bmi2,adx")]] inline void square_step(residue704& dst, const residue704& x,
                                                    const sparse_modulus& m) {
  square_scratch s;
  square<with_limb9>(s, x, m.up, m.down);

  // A = (L*K mod 2^128)*2^576: limbs 9 and 10 of L*M mod 2^704.
  const mp_limb_t l0 = s.low[0];
  mp_limb_t a9 = 0;
  mp_limb_t a10 = l0 * m.n10;
  if constexpr (with_limb9) {
    const detail::limb_product p = detail::limb_product{l0} * m.n9;
    a9 = detail::low_word(p);
    a10 += detail::high_word(p) + s.low[1] * m.n9;
  }

  // A limb 9 of 0 is a one-limb modulus, which takes the one-limb row.
  // dst is written only from the row on, after the last read of x.
  const std::uintptr_t out = full_reduction ? result_words(s) : result_words(dst);
  const bool low_nonzero = l0 != 0;
  if (with_limb9 && m.n9 != 0) {
    if (low_nonzero) {
      const mp_limb_t b = shifted_quotient_top(s, a9, a10, m.shift, 64 - m.shift);
      add_shifted_q_times_k<full_reduction>(out, s, m.k, b);
    } else {
      const mp_limb_t b = shifted_quotient(s, a9, a10, m.shift);
      s.low[9] = a9;
      s.low[10] = a10;
      add_shifted_q_times_k<full_reduction>(out, s, m.k, b);
    }
    ASSERT(s.low[9] == 0);
  } else if (low_nonzero) {
    const detail::limb_product d10 = detail::limb_product{a10} - s.low[10] - 1;
    s.q[10] = detail::low_word(d10);
    s.low[10] = a10;
    add_negated_row_n10<full_reduction>(out, s, m.n10, detail::high_word(d10) & 1);
  } else {
    const mp_limb_t b = quotient(s, a9, a10);
    s.low[10] = a10;
    add_q_times_n10<full_reduction>(out, s, m.n10, b);
  }
  ASSERT(s.low[10] == 0);

  if constexpr (full_reduction) {
    s.n9 = m.n9;
    s.n10 = m.n10;
    subtract_n_once(dst, s);
  }
}

template <bool with_limb9>
[[gnu::target("bmi2,adx")]] inline void square_repeatedly(residue704& t, std::uint32_t count,
                                                          const residue704& N) {
  if (count == 0) return;
  const sparse_modulus m = describe<with_limb9>(N);
  if (fits_partial_reduction(N)) {
    for (std::uint32_t i = 1; i < count; ++i) square_step<with_limb9, false>(t, t, m);
  } else {
    for (std::uint32_t i = 1; i < count; ++i) square_step<with_limb9, true>(t, t, m);
  }
  square_step<with_limb9, true>(t, t, m);
}

}  // namespace

[[gnu::target("bmi2,adx")]] void mont_sqr_two_limb_adx(residue704& dst, const residue704& x,
                                                       const residue704& N) {
  ASSERT(&dst != &N);
  square_step<true, true>(dst, x, describe<true>(N));
}

[[gnu::target("bmi2,adx")]] void mont_sqr_one_limb_adx(residue704& dst, const residue704& x,
                                                       const residue704& N) {
  ASSERT(&dst != &N);
  square_step<false, true>(dst, x, describe<false>(N));
}

[[gnu::target("bmi2,adx")]] void mont_sqr_repeatedly_two_limb_adx(residue704& t, std::uint32_t count, const residue704& N) {
  square_repeatedly<true>(t, count, N);
}

[[gnu::target("bmi2,adx")]] void mont_sqr_repeatedly_one_limb_adx(residue704& t, std::uint32_t count, const residue704& N) {
  square_repeatedly<false>(t, count, N);
}

}  // namespace sorvek
