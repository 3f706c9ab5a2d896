// The reduction of a mulx/adx square T: the quotient q = (A - L) mod 2^704,
// the row that adds q*K onto T, and the final subtraction of N.
//
// The rows add straight onto T, with T's words 9 and 10 replaced by A's.
// Those two words then sum to 0 mod 2^128 (q*K = -A' mod 2^128, where
// A = A'*2^576), which carries the [A != 0] of the portable formula
// (mont_sqr_portable.cpp) into word 11 by itself; the borrow b of the
// quotient enters word 11 on the OF chain, as its first carry or inside a
// high word. Words 11 to 22 are then (T + q*N)/2^704 < 2N.
//
// The instruction text comes from mont_adx_gen.py (its output is
// mont_sqr_adx_reduce.inc). Internal to mont_sqr_adx.cpp.
#pragma once

#include "arith/scalar/mont_sqr_adx_square.hpp"

#include <cstdint>

#include "arith/scalar/mont_sqr_adx_reduce.inc"

namespace sorvek::sqr_adx {

// q = (A - L) mod 2^704 into s.q for A = a9*2^576 + a10*2^640; returns the
// borrow b, which is 1 exactly when L > A. A's words 0 to 8 are 0; movl $0
// forms them without touching the borrow in CF.
inline mp_limb_t quotient(square_scratch& s, mp_limb_t a9, mp_limb_t a10) {
  mp_limb_t word, borrow;
  asm(QUOTIENT
      : [word] "=&r"(word), [borrow] "=&r"(borrow), "+m"(s)
      : [t] "r"(s.low.data()), [q] "r"(s.q.data()), [a9] "r"(a9), [a10] "r"(a10)
      : "cc");
  return borrow;
}

// In the two-limb shape K = N[9] + N[10]*2^64 = k*2^s with s = n - 576, the
// trailing zero count of N[9], so q*K = (q*2^s)*k: one row of twelve
// products by k instead of two rows of eleven by N[9] and N[10].
//
// q*2^s for q = (A - L) mod 2^704 into s.q's twelve words; returns the
// borrow b as quotient does. The shift is folded into the subtraction:
// shlx, shrx and lea leave the borrow in CF alone, and the two shifted
// parts of a word share no bit, so lea adds them as an or would.
inline mp_limb_t shifted_quotient(square_scratch& s, mp_limb_t a9, mp_limb_t a10,
                                  mp_limb_t shift) {
  mp_limb_t word, prev, lo, hi, borrow;
  const mp_limb_t shift_down = 64 - shift;
  asm(SHIFTED_QUOTIENT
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
// the borrow b out of word 10, as shifted_quotient does. In assembly, since
// the row waits on it.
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

// The rows of q*K: rdx holds N[10] or k, and column j adds rdx*q[j] onto
// T's word w through a register: w += low(rdx*q[j]) on CF and += the high
// word of the previous column's product on OF, the high words alternating
// between two registers because each is used one column after its mulx.
// Each row ends with the word its last high word reaches, 21; then, with
// full_reduction, word 22, which takes only the carries and is written, not
// added to: what the square left there was its own carry, already used.
//
// Words 11 to 21 are the result, and go to 8*w(%[out]): back into T, where
// the final subtraction takes them (full_reduction), or straight into dst
// (out = dst - 11 words) for a square that may stay below 2N, which then
// forms no word 22 either. Writing dst from the row lets the next square of
// a chain start on the low words of this one while the row still runs on
// its high words. Words 9 and 10, which come to 0, stay in T.
inline std::uintptr_t result_words(square_scratch& s) {
  return reinterpret_cast<std::uintptr_t>(s.low.data());
}
inline std::uintptr_t result_words(residue704& dst) {
  return reinterpret_cast<std::uintptr_t>(dst.data()) - residue_limbs * sizeof(mp_limb_t);
}

// Every row writes through out, hence the memory clobber and volatile: no
// output names what it writes.
#define ROW_OPERANDS(multiplier)                                                  \
  : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),           \
    [zero] "=&r"(zero)                                                            \
  : [t] "r"(s.low.data()), [q] "r"(s.q.data()), [out] "r"(out), "d"(multiplier),  \
    [b] "r"(b), [full_reduction] "i"(full_reduction ? 1 : 0)                      \
  : "cc", "memory"

// Words 10 to 22 += q*N[10]*2^640, plus b at word 11. 2^63-1 + b overflows
// as a signed number exactly when b = 1 and never as an unsigned one: CF = 0
// and OF = b, which starts the OF chain at word 11.
template <bool full_reduction>
inline void add_q_times_n10(std::uintptr_t out, square_scratch& s, mp_limb_t n10, mp_limb_t b) {
  mp_limb_t lo, ha, hb, word, zero;
  asm volatile(ROW_Q_N10 ROW_OPERANDS(n10));
}

// The one-limb row when L[0] != 0, with q formed as the row goes: q's word
// 0 is -L[0] and words 1 to 9 are ~L[j] (every borrow below is 1); word 10
// is in s.q already. Each column takes its q word straight from a register,
// so the row need not wait for q to reach memory and come back. Adds the
// same as add_q_times_n10.
template <bool full_reduction>
inline void add_negated_row_n10(std::uintptr_t out, square_scratch& s, mp_limb_t n10,
                                mp_limb_t b) {
  mp_limb_t lo, ha, hb, word, zero, qa;
  asm volatile(ROW_NEGATED_N10
               : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [word] "=&r"(word),
                 [zero] "=&r"(zero), [qa] "=&r"(qa)
               : [t] "r"(s.low.data()), [out] "r"(out), "d"(n10), [b] "r"(b),
                 [full_reduction] "i"(full_reduction ? 1 : 0)
               : "cc", "memory");
}

// Words 9 to 22 += (q*2^s)*k*2^576, plus b at word 11. b rides on the high
// word of the second product, which is at most 2^64-2 and so takes it
// without a carry; lea adds it without touching the flags.
template <bool full_reduction>
inline void add_shifted_q_times_k(std::uintptr_t out, square_scratch& s, mp_limb_t k,
                                  mp_limb_t b) {
  mp_limb_t lo, ha, hb, word, zero;
  asm volatile(ROW_SHIFTED_K ROW_OPERANDS(k));
}

#undef ROW_OPERANDS

// dst = T - N if T >= N, else T, for T in words 11 to 22: the subtraction
// over all twelve words, each kept in its own register until the borrow out
// of the top word is known, then each word picked by that borrow with cmov
// (CF set: T < N, keep T), so that no branch depends on the data. Word 11 of
// the pick is 0 either way.
inline void subtract_n_once(residue704& dst, square_scratch& s) {
  mp_limb_t d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, top;
  asm volatile(SUBTRACT_N
               : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3),
                 [d4] "=&r"(d4), [d5] "=&r"(d5), [d6] "=&r"(d6), [d7] "=&r"(d7),
                 [d8] "=&r"(d8), [d9] "=&r"(d9), [d10] "=&r"(d10), [top] "=&r"(top)
               // Every register holds a word; the memory clobber, rather
               // than operands for s and dst, leaves none to their
               // addresses, and volatile keeps the asm, whose results no
               // output names.
               : [t] "r"(s.low.data()), [dst] "r"(dst.data())
               : "cc", "memory");
}

}  // namespace sorvek::sqr_adx

#undef QUOTIENT
#undef SHIFTED_QUOTIENT
#undef ROW_Q_N10
#undef ROW_NEGATED_N10
#undef ROW_SHIFTED_K
#undef SUBTRACT_N
