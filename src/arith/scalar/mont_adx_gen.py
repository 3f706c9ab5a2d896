#!/usr/bin/env python3
"""Writes the instruction text of the mulx/adx rows from their schedule.

Every unrolled row of the squaring (mont_sqr_adx_square.hpp and
mont_sqr_adx_reduce.hpp) and of the multiplication (mont_mul_adx.cpp) is
produced here by a loop, so that a row is written once; the files that
include the text hold the operands, the contracts and the invariants. The
outputs, mont_sqr_adx_square.inc, mont_sqr_adx_reduce.inc and
mont_mul_adx_row.inc, are checked in: the build does not run this script
for them.

The band of L limbs (2 <= L <= 32) that sorvek-any searches takes its
product, square and reduction rows from the same row columns, written for
any L; the build writes them per band, one file each, into its own tree:

  python3 mont_adx_gen.py              rewrite the outputs here
  python3 mont_adx_gen.py --check DIR  exit 1 unless DIR's are current
  python3 mont_adx_gen.py --band L OUT write band L's rows to OUT
"""
import pathlib
import sys

LIMBS = 11          # limbs of a residue
WORD_REGISTERS = 9  # registers the cross products rotate through
# Words 0 to LAST_STORED_WORD go to memory as the rows finish them; those
# above stay in their registers until the doubling pass takes them.
LAST_STORED_WORD = 7
# Rows 0 to ROWS-1 of the cross products run before the first half of the
# doubling; the products of the rows above run after it, as two chains.
ROWS = 6


def reg(w):
    """Word w of the cross products lives in register r(w mod 9)."""
    return f"r{w % WORD_REGISTERS}"


class Block:
    """One macro of instruction text; each step of the schedule on a line."""

    def __init__(self, name, doc):
        self.name, self.doc, self.lines, self.pending = name, doc, [], []

    def note(self, text):
        self.br()
        self.lines.append(f"/* {text} */")

    def op(self, text):
        self.pending.append('"' + text + '\\n\\t"')

    def br(self):
        if self.pending:
            self.lines.append(" ".join(self.pending))
            self.pending = []

    def render(self):
        self.br()
        out = [f"// {line}".rstrip() for line in self.doc.splitlines()]
        out.append(f"#define {self.name} \\")
        out += [f"  {line} \\" for line in self.lines[:-1]]
        out.append(f"  {self.lines[-1]}")
        return "\n".join(out)


# --- The square -------------------------------------------------------------

def column(b, i, j):
    """Word i+j += low(x[i]*x[j]) on CF, word i+j+1 += the high word on OF."""
    b.br()
    w = i + j
    b.op(f"mulxq 8*{j}(%[x]), %[lo], %[hi]")
    b.op(f"adcxq %[lo], %[{reg(w)}]")
    b.op(f"adoxq %[hi], %[{reg(w + 1)}]")


def top_carry(b, w):
    """The last carry on CF into a row's top word, from the zero register."""
    b.br()
    b.op(f"adcxq %[zero], %[{reg(w)}]")


def store(b, r, w):
    b.op(f"movq %[{r}], 8*{w}(%[t])")


def cross_rows(b):
    """Rows 0 to 5 of the cross products x[i]*x[j], i < j."""
    b.op("xorl %k[zero], %k[zero]")
    b.note("Row 0 only writes: words 1 to 11 = x[0]*x[1..10]")
    b.op("movq 8*0(%[x]), %%rdx")
    b.op("xorl %k[lo], %k[lo]")
    b.op(f"mulxq 8*1(%[x]), %[lo], %[{reg(2)}]")
    store(b, "lo", 1)
    for j in range(2, LIMBS):
        b.br()
        b.op(f"mulxq 8*{j}(%[x]), %[lo], %[{reg(j + 1)}]")
        b.op(f"adcxq %[lo], %[{reg(j)}]")
        if j == 2:
            store(b, reg(2), 2)
    top_carry(b, LIMBS)
    for i in range(1, ROWS):
        low, top = 2 * i + 1, i + LIMBS
        b.note(f"Row {i}: words {low} to {top} += x[{i}]*x[{i + 1}..10]")
        # The xor zeroes the new top word's register and clears CF and OF.
        # In row 1 that register still holds word 3, the row's first word,
        # so lo takes the xor and the register is cleared once word 3 is
        # stored.
        shared = reg(top) == reg(low)
        b.op(f"movq 8*{i}(%[x]), %%rdx")
        fresh = "lo" if shared else reg(top)
        b.op(f"xorl %k[{fresh}], %k[{fresh}]")
        for j in range(i + 1, LIMBS):
            column(b, i, j)
            w = i + j
            if w in (low, low + 1) and w <= LAST_STORED_WORD:
                store(b, reg(w), w)
                if shared and w == low:
                    b.op(f"movl $0, %k[{reg(w)}]")
        top_carry(b, top)


def square_of(b, i):
    b.br()
    b.op(f"movq 8*{i}(%[x]), %%rdx")
    b.op("mulxq %%rdx, %[lo], %[hi]")


def double_word(b, w, sq):
    """Word w doubled on CF with the square's word sq added on OF."""
    b.br()
    if w <= LAST_STORED_WORD:
        # A word in memory, added once on each chain, is doubled without a
        # register of its own.
        b.op(f"adcxq 8*{w}(%[t]), %[{sq}]")
        b.op(f"adoxq 8*{w}(%[t]), %[{sq}]")
        b.op(f"movq %[{sq}], 8*{w}(%[t])")
    else:
        b.op(f"adcxq %[{reg(w)}], %[{reg(w)}]")
        b.op(f"adoxq %[{sq}], %[{reg(w)}]")
        b.op(f"movq %[{reg(w)}], 8*{w}(%[t])")


def doubling_low(b):
    """Words 0 to 11 doubled with x[0..5]^2 added; the carry into word 22."""
    b.note("Doubling, words 0 to 11; xor clears CF and OF")
    b.op("xorl %k[lo], %k[lo]")
    square_of(b, 0)
    b.op("movq %[lo], 8*0(%[t])")
    double_word(b, 1, "hi")
    for i in range(1, ROWS):
        square_of(b, i)
        double_word(b, 2 * i, "lo")
        double_word(b, 2 * i + 1, "hi")
    b.op("movl $0, %k[lo]")
    b.op("adcxq %[zero], %[lo]")
    b.op("adoxq %[zero], %[lo]")
    b.op("movq %[lo], 8*22(%[t])")


def shifted_quotient_words(b):
    """q*2^s, words 0 to 8, from L in SSE2 registers (two-limb shape)."""
    b.op(".if %c[two_limb]")
    b.op("pcmpeqd %%xmm15, %%xmm15")
    b.note("words 0 and 1: (0, -1) - (L[0], L[1]), then shifted")
    b.op("movdqa %%xmm15, %%xmm10")
    b.op("pslldq $8, %%xmm10")
    b.op("movdqu 8*0(%[t]), %%xmm8")
    b.op("psubq %%xmm8, %%xmm10")
    b.op("movdqa %%xmm10, %%xmm9")
    b.op("pslldq $8, %%xmm9")
    b.op("psllq %[up], %%xmm10")
    b.op("psrlq %[down], %%xmm9")
    b.op("por %%xmm9, %%xmm10")
    b.op("movdqu %%xmm10, 8*23(%[t])")
    for j in (2, 4, 6, 8):
        b.br()
        # Two words at a time, the last alone: ~((L[j] << s) | (L[j-1] >> (64-s))).
        mov = "movq" if j == 8 else "movdqu"
        b.op(f"{mov} 8*{j}(%[t]), %%xmm8")
        b.op(f"{mov} 8*{j - 1}(%[t]), %%xmm9")
        b.op("psllq %[up], %%xmm8")
        b.op("psrlq %[down], %%xmm9")
        b.op("por %%xmm9, %%xmm8")
        b.op("pxor %%xmm15, %%xmm8")
        b.op(f"{mov} %%xmm8, 8*{23 + j}(%[t])")
    b.op(".endif")


# The last ten cross products, as two chains that each end on a word no row
# has written: (multiplier, [multiplicands]) in the order they run.
CHAINS = [
    [(7, [8, 9]), (8, [9])],                # words 15 to 17, top 18
    [(6, [7, 8, 9, 10]), (10, [7, 8, 9])],  # words 13 to 19, top 20
]


def cross_chains(b):
    for chain in CHAINS:
        columns = [(i, j) for i, js in chain for j in js]
        top = sum(columns[-1]) + 1
        b.note(f"Chain to word {top}: " + ", ".join(
            f"x[{i}]*x[{js[0]}..{js[-1]}]" if len(js) > 1 else f"x[{i}]*x[{js[0]}]"
            for i, js in chain))
        for s, (i, js) in enumerate(chain):
            b.op(f"movq 8*{i}(%[x]), %%rdx")
            if s == 0:
                # Word top-1, which no row has reached.
                b.op(f"xorl %k[{reg(top - 1)}], %k[{reg(top - 1)}]")
            for j in js:
                if (i, j) == columns[-1]:
                    b.br()
                    b.op(f"mulxq 8*{j}(%[x]), %[lo], %[{reg(top)}]")
                    b.op(f"adcxq %[lo], %[{reg(top - 1)}]")
                else:
                    column(b, i, j)
        top_carry(b, top)


def doubling_high(b):
    """Words 12 to 21 doubled with x[6..10]^2 and the carry c added."""
    b.note("Doubling, words 12 to 21; the add of c precedes the xor")
    for i in range(ROWS, LIMBS):
        square_of(b, i)
        if i == ROWS:
            b.op("addq 8*22(%[t]), %[lo]")
            b.op("xorl %%edx, %%edx")
        for w, sq in ((2 * i, "lo"), (2 * i + 1, "hi")):
            if w < 2 * LIMBS - 1:
                double_word(b, w, sq)
    b.op("adcxq %[zero], %[hi]")
    b.op("adoxq %[zero], %[hi]")
    b.op(f"movq %[hi], 8*{2 * LIMBS - 1}(%[t])")


# --- The reduction -----------------------------------------------------------

def subtract_from_a(b, shifted):
    """q = A - L, words 0 to 10, in place of q or as q*2^s."""
    b.op("xorl %k[word], %k[word]")
    if shifted:
        b.op("xorl %k[prev], %k[prev]")
    b.op("subq 8*0(%[t]), %[word]")
    for j in range(LIMBS):
        b.br()
        if j > 0:
            a = {9: "movq %[a9], %[word]", 10: "movq %[a10], %[word]"}.get(
                j, "movl $0, %k[word]")
            b.op(a)
            b.op(f"sbbq 8*{j}(%[t]), %[word]")
        if shifted:
            b.op("shlxq %[s], %[word], %[lo]")
            b.op("shrxq %[s_down], %[prev], %[hi]")
            b.op("leaq (%[lo], %[hi]), %[lo]")
            b.op(f"movq %[lo], 8*{j}(%[q])")
            b.op("movq %[word], %[prev]")
        else:
            b.op(f"movq %[word], 8*{j}(%[q])")
    b.br()
    b.op("sbbq %[borrow], %[borrow]")
    b.op("negq %[borrow]")
    if shifted:
        b.op("shrxq %[s_down], %[prev], %[hi]")
        b.op(f"movq %[hi], 8*{LIMBS}(%[q])")


def row_column(b, source, w, j, base, stored=None, acc="t"):
    """Word w of acc += low(rdx*source) on CF + the previous high word on
    OF, stored back as word w of base, or as word `stored`."""
    b.br()
    h_prev, h_next = high_words(j)
    b.op(f"mulxq {source}, %[lo], %[{h_next}]")
    b.op(f"movq 8*{w}(%[{acc}]), %[word]")
    b.op(f"adcxq %[lo], %[word]")
    b.op(f"adoxq %[{h_prev}], %[word]")
    b.op(f"movq %[word], 8*{w if stored is None else stored}(%[{base}])")


def high_words(j):
    """Column j adds the high word of column j-1 and leaves its own in the
    other register: (the one it reads, the one it writes)."""
    return ("ha", "hb") if j % 2 else ("hb", "ha")


def row_first(b, source, w):
    b.br()
    b.op(f"mulxq {source}, %[lo], %[ha]")
    b.op(f"movq 8*{w}(%[t]), %[word]")
    b.op("adcxq %[lo], %[word]")
    b.op(f"movq %[word], 8*{w}(%[t])")


def row_end(b, last_high):
    """Word 21 takes the last high word; word 22, with full_reduction."""
    b.br()
    b.op("movq 8*21(%[t]), %[word]")
    b.op("adcxq %[zero], %[word]")
    b.op(f"adoxq %[{last_high}], %[word]")
    b.op("movq %[word], 8*21(%[out])")
    b.br()
    b.op(".if %c[full_reduction]")
    b.op("movq %[zero], %[word]")
    b.op("adcxq %[zero], %[word]")
    b.op("adoxq %[zero], %[word]")
    b.op("movq %[word], 8*22(%[t])")
    b.op(".endif")


def base_of(w):
    """Words below 11 come to 0 and stay in T; the result goes to out."""
    return "t" if w < LIMBS else "out"


def row_b_on_of(b):
    """2^63-1 + b: CF = 0, OF = b, which starts the OF chain at word 11."""
    b.op("movabsq $0x7fffffffffffffff, %[word]")
    b.op("addq %[b], %[word]")
    b.br()


def row_n10(b):
    b.op("xorl %k[zero], %k[zero]")
    row_b_on_of(b)
    row_first(b, "8*0(%[q])", 10)
    for j in range(1, LIMBS):
        row_column(b, f"8*{j}(%[q])", 10 + j, j, base_of(10 + j))
    row_end(b, high_words(LIMBS - 1)[1])


def row_negated_n10(b):
    b.op("movq 8*0(%[t]), %[qa]")
    b.op("negq %[qa]")
    b.op("xorl %k[zero], %k[zero]")
    row_b_on_of(b)
    b.op("mulxq %[qa], %[lo], %[ha]")
    b.op("movq 8*10(%[t]), %[word]")
    b.op("adcxq %[lo], %[word]")
    b.op("movq %[word], 8*10(%[t])")
    for j in range(1, LIMBS):
        b.br()
        if j < LIMBS - 1:
            b.op(f"movq 8*{j}(%[t]), %[qa]")
            b.op("notq %[qa]")
        else:
            b.op(f"movq 8*{2 * LIMBS + 1 + j}(%[t]), %[qa]")
        row_column(b, "%[qa]", 10 + j, j, "out")
    row_end(b, "ha")


def row_shifted_k(b):
    b.op("xorl %k[zero], %k[zero]")
    row_first(b, "8*0(%[q])", 9)
    for j in range(1, LIMBS + 1):
        row_column(b, f"8*{j}(%[q])", 9 + j, j, base_of(9 + j))
        if j == 1:
            b.op("leaq (%[hb], %[b]), %[hb]")
    row_end(b, "hb")


def subtract_n(b):
    """T - N over words 11 to 22, then each word picked by the borrow."""
    # N's words: 1, zeros, then s.n9 and s.n10, words 35 and 36 of s.
    n = {0: "$1", 9: f"8*{3 * LIMBS + 2}(%[t])", 10: f"8*{3 * LIMBS + 3}(%[t])"}
    for w in range(LIMBS + 1):
        b.br()
        d = "top" if w == LIMBS else f"d{w}"
        b.op(f"movq 8*{LIMBS + w}(%[t]), %[{d}]")
        b.op(f"{'subq' if w == 0 else 'sbbq'} {n.get(w, '$0')}, %[{d}]")
    for w in range(LIMBS):
        b.br()
        b.op(f"cmovcq 8*{LIMBS + w}(%[t]), %[d{w}]")
        b.op(f"movq %[d{w}], 8*{w}(%[dst])")


# --- The multiplication's row ----------------------------------------------

def mul_row_product(b):
    """T = (T + x[i]*y) / 2^64 without the q*N terms; q = the row digit."""
    b.note("Column 0: w = T[0] + low(x[i]*y[0]) and q = -w, the carries into ha")
    b.op("mulxq 8*0(%[y]), %[lo], %[ha]")
    b.op("addq 8*0(%[t]), %[lo]")
    b.op("adcq $0, %[ha]")
    b.br()
    b.op("movq %[lo], %[q]")
    b.op("negq %[q]")
    b.op("adcq $0, %[ha]")
    b.op("xorl %k[zero], %k[zero]")
    b.note(f"Columns 1 to {LIMBS - 1}, stored one word down")
    for j in range(1, LIMBS):
        row_column(b, f"8*{j}(%[y])", j, j, "t", stored=j - 1)
    b.note(f"Column {LIMBS}: both chains' carries, and on into column {LIMBS + 1}")
    b.op(f"movq 8*{LIMBS}(%[t]), %[word]")
    b.op("adcxq %[zero], %[word]")
    b.op(f"adoxq %[{high_words(LIMBS - 1)[1]}], %[word]")
    b.br()
    b.op("movq %[zero], %[top]")
    b.op("adcxq %[zero], %[top]")
    b.op("adoxq %[zero], %[top]")
    b.br()
    b.op(f"movq %[word], 8*{LIMBS - 1}(%[t])")
    b.op(f"movq %[top], 8*{LIMBS}(%[t])")


SQUARE_BLOCKS = [
    ("SQUARE_CROSS_ROWS", "x[i]*x[j] for i <= 5: rows 0 to 5.", cross_rows),
    ("SQUARE_DOUBLE_LOW", "Words 0 to 11 of T, and the carry c in word 22.", doubling_low),
    ("SQUARE_SHIFTED_Q", "q*2^s, words 0 to 8, when two_limb.", shifted_quotient_words),
    ("SQUARE_CROSS_CHAINS", "The ten cross products left, as two chains.", cross_chains),
    ("SQUARE_DOUBLE_HIGH", "Words 12 to 21 of T.", doubling_high),
]
REDUCE_BLOCKS = [
    ("QUOTIENT", "q = A - L and its borrow.", lambda b: subtract_from_a(b, False)),
    ("SHIFTED_QUOTIENT", "q*2^s for q = A - L, and the borrow.",
     lambda b: subtract_from_a(b, True)),
    ("ROW_Q_N10", "Words 10 to 22 += q*N[10]*2^640, b at word 11.", row_n10),
    ("ROW_NEGATED_N10", "The same with q formed from L in the row.", row_negated_n10),
    ("ROW_SHIFTED_K", "Words 9 to 22 += (q*2^s)*k*2^576, b at word 11.", row_shifted_k),
    ("SUBTRACT_N", "dst = T - N if T >= N, else T, T in words 11 to 22.", subtract_n),
]


MUL_BLOCKS = [
    ("MUL_ROW_PRODUCT", "T = (T + x[i]*y)/2^64 but for q*N, and q.", mul_row_product),
]


# --- The band rows: the full product and square in 2L words ----------------
#
# Operands: %[t] the 2L words of T, %[x] and %[y] the factors, rdx the
# multiplier of the row, lo/ha/hb/word scratch and zero, which each row's
# xor sets to 0 while it clears CF and OF.

# The words of the product and square that stay in registers from the row
# that makes them to the end: the middle ones, which the most rows reach.
# Each saves a load and a store per row that adds to it; 5 is what the
# registers left by the rows' own operands allow, a frame pointer included.
HELD_WORDS = 5


def held_words(limbs):
    """{word: operand}: words limbs-2 to limbs+2 of the 2L, clipped to the
    ones the rows add to (1 to 2L-2)."""
    words = [w for w in range(limbs - 2, limbs + 3) if 1 <= w <= 2 * limbs - 2]
    return {w: f"held{i}" for i, w in enumerate(words[:HELD_WORDS])}


def band_row(b, source, first, count, low, fresh, dest="t", held=None):
    """Words low .. low+count-1 of dest += rdx*source[first..first+count-1],
    the row's carry into word low+count, which no row before has written.
    A fresh row writes its words instead of adding to them: one chain.
    The words in held live in their registers instead of dest."""
    held = held or {}

    def put(r, w):
        if w in held:
            b.op(f"movq %[{r}], %[{held[w]}]")
        else:
            b.op(f"movq %[{r}], 8*{w}(%[{dest}])")
    b.op("xorl %k[zero], %k[zero]")
    b.br()
    b.op(f"mulxq 8*{first}(%[{source}]), %[lo], %[ha]")
    if fresh:
        put("lo", low)
    elif low in held:
        b.op(f"adcxq %[lo], %[{held[low]}]")
    else:
        b.op(f"movq 8*{low}(%[{dest}]), %[word]")
        b.op("adcxq %[lo], %[word]")
        put("word", low)
    for c in range(1, count):
        w = low + c
        h_prev, h_next = high_words(c)
        if fresh:
            b.br()
            b.op(f"mulxq 8*{first + c}(%[{source}]), %[lo], %[{h_next}]")
            b.op(f"adcxq %[{h_prev}], %[lo]")
            put("lo", w)
        elif w in held:
            b.br()
            b.op(f"mulxq 8*{first + c}(%[{source}]), %[lo], %[{h_next}]")
            b.op(f"adcxq %[lo], %[{held[w]}]")
            b.op(f"adoxq %[{h_prev}], %[{held[w]}]")
        else:
            row_column(b, f"8*{first + c}(%[{source}])", w, c, dest, acc=dest)
    # The last high word takes both chains' carries: the row's sum is below
    # 2^(64(count+1)), so it does not overflow.
    last = high_words(count - 1)[1] if count > 1 else "ha"
    b.br()
    b.op(f"adcxq %[zero], %[{last}]")
    if not fresh:
        b.op(f"adoxq %[zero], %[{last}]")
    put(last, low + count)


def band_product(b, limbs):
    """T = x*y: row i adds x[i]*y at word i; row 0 writes."""
    held = held_words(limbs)
    for i in range(limbs):
        b.note(f"Row {i}: words {i} to {i + limbs} " + ("=" if i == 0 else "+=")
               + f" x[{i}]*y")
        b.op(f"movq 8*{i}(%[x]), %%rdx")
        band_row(b, "y", 0, limbs, i, i == 0, held=held)
    b.note("The held words to T")
    for w, r in held.items():
        store(b, r, w)


def band_square(b, limbs):
    """T = x*x: the cross products x[i]*x[j], i < j, by rows, then the
    doubling pass that adds the squares x[i]^2."""
    held = held_words(limbs)
    for i in range(limbs - 1):
        low = 2 * i + 1
        b.note(f"Row {i}: words {low} to {i + limbs} " + ("=" if i == 0 else "+=")
               + f" x[{i}]*x[{i + 1}..{limbs - 1}]")
        b.op(f"movq 8*{i}(%[x]), %%rdx")
        band_row(b, "x", i + 1, limbs - 1 - i, low, i == 0, held=held)

    def word(w):
        return f"%[{held[w]}]" if w in held else f"8*{w}(%[t])"
    b.note(f"Doubling: word w = 2T[w] + the square's word, CF and OF adding T once each; "
           f"words 0 and {2 * limbs - 1} of the cross products are 0")
    b.op("xorl %k[zero], %k[zero]")
    for i in range(limbs):
        b.br()
        b.op(f"movq 8*{i}(%[x]), %%rdx")
        b.op("mulxq %%rdx, %[lo], %[ha]")
        b.br()
        if i == 0:
            store(b, "lo", 0)
        else:
            b.op(f"adcxq {word(2 * i)}, %[lo]")
            b.op(f"adoxq {word(2 * i)}, %[lo]")
            store(b, "lo", 2 * i)
        b.br()
        if i == limbs - 1:
            b.op("adcxq %[zero], %[ha]")
            b.op("adoxq %[zero], %[ha]")
        else:
            b.op(f"adcxq {word(2 * i + 1)}, %[ha]")
            b.op(f"adoxq {word(2 * i + 1)}, %[ha]")
        store(b, "ha", 2 * i + 1)


def band_reduction(b, limbs, two_limb):
    """r = T*2^(-64L) mod N for N = 1 + K*2^(64L-64) (one limb, K = N[L-1])
    or 1 + K*2^(64L-128) (two limbs, K = N[L-2] + N[L-1]*2^64, L >= 4).

    N = 1 + M with M^2 = 0 (mod R), so -N^-1 = M - 1 (mod R) and the
    quotient is Q = W - T_low (mod R), W = T_low*M mod R, which only the
    low one or two words of T_low and K make: w0 (and w1) at word L-1
    (L-2 and L-1). c1 is the borrow of Q: T_low + Q = W + c1*R. Then
    T + Q*N = T_high*R + W + c1*R + Q*M, where W + (Q*M mod R) is 0 or R,
    the latter exactly when Q*M mod R, the low words of P = Q*K, added to
    W carry (c2). So r = T_high + P/2^64 (P/2^128) + c1 + c2, below 2N,
    less N when that is at least N."""
    L = limbs
    k_words = 2 if two_limb else 1
    low_k = L - k_words  # the word of N where K starts
    b.note("W: the low words of T_low*K")
    b.op("movq 8*0(%[t]), %%rdx")
    if two_limb:
        b.op(f"mulxq 8*{L - 2}(%[N]), %[w0], %[w1]")
        b.op(f"mulxq 8*{L - 1}(%[N]), %[lo], %[ha]")
        b.op("addq %[lo], %[w1]")
        b.op("movq 8*1(%[t]), %%rdx")
        b.op(f"mulxq 8*{L - 2}(%[N]), %[lo], %[ha]")
        b.op("addq %[lo], %[w1]")
    else:
        b.op(f"mulxq 8*{L - 1}(%[N]), %[w0], %[ha]")
        one_limb_quotient_by_complement(b, L)
    b.note(f"Q = W - T_low, word j over T[j]; c1 = its borrow, kept in p[{L + 2}]")
    minuend = {low_k: "w0", L - 1: "w1"} if two_limb else {L - 1: "w0"}
    for j in range(L):
        b.br()
        if j in minuend:
            b.op(f"movq %[{minuend[j]}], %[word]")
        elif j == 0:
            b.op("xorl %k[word], %k[word]")
        else:
            b.op("movl $0, %k[word]")
        b.op(f"{'subq' if j == 0 else 'sbbq'} 8*{j}(%[t]), %[word]")
        b.op(f"movq %[word], 8*{j}(%[t])")
    b.br()
    b.op("sbbq %[word], %[word]")
    b.op(f"movq %[word], 8*{L + 2}(%[p])")
    if not two_limb:
        one_limb_quotient_row(b, L)
        b.br()
        b.op("4:")
        final_subtraction(b, L, False)
        return
    b.note(f"P = Q*K in words 0 to {L + k_words} of p")
    b.op(f"movq 8*{low_k}(%[N]), %%rdx")
    band_row(b, "t", 0, L, 0, True, dest="p")
    b.op(f"movq 8*{L - 1}(%[N]), %%rdx")
    band_row(b, "t", 0, L, 1, False, dest="p")
    b.note("CF = c1 by neg, then OF = 0 by an adox of zeros, then OF = c2")
    b.op(f"movq 8*{L + 2}(%[p]), %[word]")
    b.op("negq %[word]")
    b.op("movl $0, %k[zero]")
    b.op("movl $0, %k[lo]")
    b.op("adoxq %[lo], %[lo]")
    b.op("adoxq 8*0(%[p]), %[w0]")
    b.op("adoxq 8*1(%[p]), %[w1]")
    b.note(f"u = T_high + P/2^{64 * k_words} + c1 (CF) + c2 (OF), into r and the top word")
    for i in range(L):
        b.br()
        b.op(f"movq 8*{L + i}(%[t]), %[word]")
        b.op(f"adcxq 8*{i + k_words}(%[p]), %[word]")
        b.op("adoxq %[zero], %[word]")
        b.op(f"movq %[word], 8*{i}(%[r])")
    b.br()
    b.op("movq %[zero], %[ha]")
    b.op("adcxq %[zero], %[ha]")
    b.op("adoxq %[zero], %[ha]")
    final_subtraction(b, L, True)


def one_limb_quotient_row(b, L):
    """u = T_high + Q*K/2^64 + c1 + c2 for a one-limb K, Q in T's low words
    and c1 in p: the products of Q*K added into u as they come."""
    b.note("P[0] = low(Q[0]*K); CF = c1 by neg, which clears OF; OF = c2 by w0 + P[0]")
    b.op(f"movq 8*{L - 1}(%[N]), %%rdx")
    b.op("mulxq 8*0(%[t]), %[lo], %[ha]")
    b.op(f"movq 8*{L + 2}(%[p]), %[word]")
    b.op("negq %[word]")
    b.op("movl $0, %k[zero]")
    b.op("adoxq %[lo], %[w0]")

    def product(j, high):
        b.op(f"mulxq 8*{j}(%[t]), %[lo], %[{high}]")
    one_limb_u_row(b, L, product)


def one_limb_quotient_by_complement(b, L):
    """The same where T[0] != 0, rdx = T[0]: then T_low + ~T_low + 1 = R
    carries nothing out of word 0, so Q = (-T[0], ~T[1], ..., ~T[L-2],
    ~T[L-1] + w0) and c1 = [T[L-1] >= w0], each word of Q formed in rdx as
    its product needs it, with none stored. Ends at label 4; T[0] = 0 goes
    on at label 5, to the quotient in memory."""
    b.note("T[0] = 0: to label 5. P[0] = low(Q[0]*K), Q[0] = -T[0]")
    b.op("testq %%rdx, %%rdx")
    b.op("jz 5f")
    b.op("negq %%rdx")
    b.op(f"mulxq 8*{L - 1}(%[N]), %[lo], %[ha]")
    b.note("CF = c1 by neg of -c1, which clears OF; OF = c2 by w0 + P[0]")
    b.op(f"cmpq %[w0], 8*{L - 1}(%[t])")
    b.op("sbbq %[word], %[word]")
    b.op("notq %[word]")
    b.op("negq %[word]")
    b.op("movl $0, %k[zero]")
    b.op("movq %[w0], %[word]")
    b.op("adoxq %[lo], %[word]")

    def product(j, high):
        # notq and leaq leave the flags alone.
        b.op(f"movq 8*{j}(%[t]), %%rdx")
        b.op("notq %%rdx")
        if j == L - 1:
            b.op("leaq (%%rdx, %[w0]), %%rdx")
        b.op(f"mulxq 8*{L - 1}(%[N]), %[lo], %[{high}]")
    one_limb_u_row(b, L, product)
    b.op("jmp 4f")
    b.br()
    b.op("5:")


def one_limb_u_row(b, L, product):
    """u word i = T[L+i] + low(Q[i+1]*K) on CF + high(Q[i]*K) on OF, into r,
    and the top word in ha: P = Q*K is never stored. CF holds c1 and OF c2,
    high(Q[0]*K) is in ha; product(j, high) leaves Q[j]*K in lo and high."""
    b.note("u word i = T[L+i] + low(Q[i+1]*K) (CF) + high(Q[i]*K) (OF), into r; the top word")
    for i in range(L):
        # high(Q[i]*K) is in h_cur; Q[i+1]'s product leaves its high word in h_next.
        h_cur, h_next = ("ha", "hb") if i % 2 == 0 else ("hb", "ha")
        b.br()
        if i < L - 1:
            product(i + 1, h_next)
        b.op(f"movq 8*{L + i}(%[t]), %[word]")
        b.op(f"adcxq %[{'lo' if i < L - 1 else 'zero'}], %[word]")
        b.op(f"adoxq %[{h_cur}], %[word]")
        b.op(f"movq %[word], 8*{i}(%[r])")
    b.br()
    b.op("movq %[zero], %[ha]")
    b.op("adcxq %[zero], %[ha]")
    b.op("adoxq %[zero], %[ha]")


def final_subtraction(b, L, two_limb):
    """r = u - N where u >= N, u in r and the top word ha, u[L-1] in word."""
    b.note("u >= R: r -= N; u[L-1] (in word) below N[L-1]: u < N, r = u")
    # u < N + N^2/R, so u < N nearly always, and N[L-1] is then nearly
    # always above u[L-1]: two compares decide, where the whole borrow of
    # u - N would be a chain of L loads and subtractions per product.
    b.op("testq %[ha], %[ha]")
    b.op("jnz 6f")
    b.op(f"cmpq 8*{L - 1}(%[N]), %[word]")
    b.op("jb 7f")
    b.note("u - N, its borrow alone; where it does not borrow, r -= N in place")
    # A branch on the borrow, not a select: the search's results do not
    # depend on its timing, and the subtraction is the rarer case.
    n_word = {0: "$1", L - 1: f"8*{L - 1}(%[N])"}
    if two_limb:
        n_word[L - 2] = f"8*{L - 2}(%[N])"
    for j in range(L):
        b.br()
        b.op(f"movq 8*{j}(%[r]), %[word]")
        b.op(f"{'subq' if j == 0 else 'sbbq'} {n_word.get(j, '$0')}, %[word]")
    b.br()
    b.op("sbbq $0, %[ha]")
    b.op("jc 7f")
    b.br()
    b.op("6:")
    for j in range(L):
        b.br()
        if n_word.get(j, "$0").startswith("$"):
            b.op(f"{'subq' if j == 0 else 'sbbq'} {n_word.get(j, '$0')}, 8*{j}(%[r])")
        else:
            b.op(f"movq {n_word[j]}, %[word]")
            b.op(f"sbbq %[word], 8*{j}(%[r])")
    b.br()
    b.op("7:")


def band_blocks(limbs):
    blocks = [
        ("BAND_MUL_ROWS", f"T = x*y, {limbs} limbs each, in {2 * limbs} words.",
         lambda b: band_product(b, limbs)),
        ("BAND_SQR_ROWS", f"T = x*x, {limbs} limbs, in {2 * limbs} words.",
         lambda b: band_square(b, limbs)),
        ("BAND_REDC_ONE_LIMB", "r = T/R mod N, k*2^n in limb L-1 alone.",
         lambda b: band_reduction(b, limbs, False)),
    ]
    # Below 4 limbs M^2 = 0 (mod R) fails for two-limb moduli: those keep
    # the rows of redc.hpp.
    if limbs >= 4:
        blocks.append(("BAND_REDC_TWO_LIMB", "r = T/R mod N, k*2^n in limbs L-2 and L-1.",
                       lambda b: band_reduction(b, limbs, True)))
    return blocks


OUTPUTS = {
    "mont_sqr_adx_square.inc": SQUARE_BLOCKS,
    "mont_sqr_adx_reduce.inc": REDUCE_BLOCKS,
    "mont_mul_adx_row.inc": MUL_BLOCKS,
}


def generate(blocks):
    parts = ["// Generated by mont_adx_gen.py from its schedule: edit that, then run it."]
    for name, doc, emit in blocks:
        b = Block(name, doc)
        emit(b)
        parts.append(b.render())
    return "\n\n".join(parts) + "\n"


def main():
    here = pathlib.Path(__file__).resolve().parent
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        # Compares the checked-in outputs in directory argv[2].
        stale = [name for name, blocks in OUTPUTS.items()
                 if (pathlib.Path(sys.argv[2]) / name).read_text() != generate(blocks)]
        for name in stale:
            print(f"{name} is not the output of mont_adx_gen.py: run it", file=sys.stderr)
        return 1 if stale else 0
    if len(sys.argv) == 4 and sys.argv[1] == "--band":
        limbs = int(sys.argv[2])
        if not 2 <= limbs <= 32:
            print(f"no band of {limbs} limbs", file=sys.stderr)
            return 1
        pathlib.Path(sys.argv[3]).write_text(generate(band_blocks(limbs)))
        return 0
    for name, blocks in OUTPUTS.items():
        (here / name).write_text(generate(blocks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
