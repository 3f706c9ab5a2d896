// square: T = x*x in 22 words with mulx, adcx and adox, and in the two-limb
// shape q*2^s's words 0 to 8 as soon as L = T mod 2^704 is final.
//
// Every row of products runs two independent carry chains, as in the rows
// of mont_mul_adx.cpp: mulx leaves the flags alone, the low words go in on
// CF (adcx) and the high words on OF (adox). The 55 cross products x[i]*x[j],
// i < j, come first: five rows after a first row that only writes, then the
// last ten products as two longer chains. A pass doubles them (adcx of a
// word with itself, CF carrying the top bit on) and adds the 11 squares
// x[i]^2 (adox), in two halves: words 0 to 11 between the rows and the
// chains, the rest at the end.
//
// The instruction text comes from mont_adx_gen.py (its output is
// mont_sqr_adx_square.inc); this header holds the operands and what each
// block leaves. Internal to mont_sqr_adx.cpp.
#pragma once

#include "arith/scalar/mont_mul_rows.hpp"

#include <cstddef>
#include <emmintrin.h>

#ifndef __x86_64__
#error "the squaring rows are written for x86-64"
#endif

#include "arith/scalar/mont_sqr_adx_square.inc"

namespace sorvek::sqr_adx {

// The words of one squaring: T = x*x in words 0 to 21 and the carry word 22
// of the reduction, so that words 11 to 22 hold the twelve-word result
// before the final subtraction; then q. The assembly addresses every field
// as a word offset from the start, which the asserts pin.
struct square_scratch {
  std::array<mp_limb_t, residue_limbs> low;  // words 0 to 10, L
  detail::accumulator high;                  // words 11 to 22
  // q (one-limb shape), or q*2^s in twelve words (two-limb shape).
  std::array<mp_limb_t, residue_limbs + 1> q;
  mp_limb_t n9, n10;  // N's limbs 9 and 10, for the final subtraction
};
static_assert(offsetof(square_scratch, high) == residue_limbs * sizeof(mp_limb_t));
static_assert(offsetof(square_scratch, q) == (2 * residue_limbs + 1) * sizeof(mp_limb_t));
static_assert(offsetof(square_scratch, n9) == (3 * residue_limbs + 2) * sizeof(mp_limb_t));

// All 22 words of T = x*x into s. Words 0 and 21, which no cross product
// reaches, are taken as 0; x*x < 2^1408 leaves no carry out of word 21.
//
// The cross products keep the words that rows still add to in registers,
// since a round trip through memory would hold each row back by the
// store-to-load latency: every row starts two words above the one before
// and ends one word above it, so word w lives in register r(w mod 9), at
// most nine words being live at once. A row's two lowest words are final
// once it has passed them; words 0 to 7 then go to memory, and their
// registers are reused for words above. Words 8 to 20 stay in registers
// until the doubling pass takes them. Each row ends with adcx from a
// register kept at zero, so that no instruction but the first xor writes
// all the flags.
//
// After row 5 words 0 to 12 are final, and the ten products left mostly
// wait on each other; the first half of the doubling runs there, beside
// them. Its carry c <= 2 into word 12 waits in word 22, which the
// reduction forms afresh later (or leaves, unread, below 2N). The second
// half adds c to the low word of x[6]^2, which is 0 or 1 mod 4 as every
// square is, so at most 2^64-3, and takes c without a carry.
//
// The two chains end on words no row has written, 18 and 20. Where a
// chain takes a new multiplier at the word its carries are due, mulx and
// the mov into rdx leave CF and OF for that word and the next; once a
// high word has gone onto a word that held 0, OF is 0, and the high word
// above goes straight into its register.
//
// In the two-limb shape, once the first half has stored L, q*2^s's words 0
// to 8 are formed from it into s.q by SSE2 shifts by up = s and down = 64-s,
// on units the integer rows leave idle: word j is (q[j] << s) |
// (q[j-1] >> (64-s)), with q[-1] = 0, q[0] = -L[0] and q[j] = ~L[j] above,
// which holds when L[0] != 0 (see mont_sqr_adx.cpp). s = 0, a one-limb
// modulus given to the two-limb squaring, gives q itself (down = 64 shifts
// everything out), which the one-limb row does not read.
template <modulus_shape shape>
[[gnu::always_inline]] inline void square(square_scratch& s, const residue704& x, __m128i up,
                                          __m128i down) {
  mp_limb_t lo, hi, zero, r0, r1, r2, r3, r4, r5, r6, r7, r8;
  // volatile: the results are in memory only, and no output names them.
  asm volatile(SQUARE_CROSS_ROWS
               // Words 0 to 10 final in memory or r8, r0, r1; 11 to 16 in
               // r2 to r7; CF = OF = 0.
               SQUARE_DOUBLE_LOW
               // s.low = L and T's word 11 are final; c in word 22.
               SQUARE_SHIFTED_Q
               SQUARE_CROSS_CHAINS
               // Every cross product in: words 12 to 20 in r3 to r2.
               SQUARE_DOUBLE_HIGH
               : [lo] "=&r"(lo), [hi] "=&r"(hi), [r0] "=&r"(r0), [r1] "=&r"(r1),
                 [r2] "=&r"(r2), [r3] "=&r"(r3), [r4] "=&r"(r4), [r5] "=&r"(r5),
                 [r6] "=&r"(r6), [r7] "=&r"(r7), [r8] "=&r"(r8), [zero] "=&r"(zero)
               // Every word goes through the registers; the memory clobber,
               // rather than operands for s and x, leaves no register to
               // their addresses.
               : [t] "r"(s.low.data()), [x] "r"(x.data()), [up] "x"(up), [down] "x"(down),
                 [two_limb] "i"(shape == modulus_shape::two_limb ? 1 : 0)
               : "rdx", "cc", "memory", "xmm8", "xmm9", "xmm10", "xmm15");
}

}  // namespace sorvek::sqr_adx

#undef SQUARE_CROSS_ROWS
#undef SQUARE_DOUBLE_LOW
#undef SQUARE_SHIFTED_Q
#undef SQUARE_CROSS_CHAINS
#undef SQUARE_DOUBLE_HIGH
