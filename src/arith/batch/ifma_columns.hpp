// The IFMA Montgomery product and square of D-digit residues, column by
// column, over the lane operations O of ifma_kernel.hpp: one schedule for
// every digit count (14 for sorvek's 704 bits, 3 to 40 for sorvek-any's
// bands), unrolled by the compiler from the column plan.
//
// Montgomery product by columns. Column c of a*b collects the low halves of
// the digit products a_i*b_j with i + j = c and the high halves of those
// with i + j = c - 1. N = 1 + K*2^(52*s), so N = 1 mod 2^52 and the
// reduction digit of low column c is q_c = -t_c mod 2^52; adding q_c*N adds
// q_c to column c, clearing it, and q_c*K to columns c+s and up: 1 to 3
// digit products per column, never a product by a general N. Each low
// column starts at the bias 2^52 - 1, so that with t' = t + 2^52 - 1,
//   q_c = ~t' & (2^52 - 1)  and  carry = t' >> 52 = (t + q_c)/2^52:
// two operations on the carry chain and no "+q" term. Columns 14 to 27 then
// hold (a*b + Q*N)/2^728 < 4N^2/2^728 + N < 2N, which needs no final
// subtraction; their carries go once from the bottom up. (For D digits:
// columns D to 2D-1 hold (a*b + Q*N)/R' < 2N, R' = 2^(52D) > 4N; a column
// sums at most 2D digit products below 2^52 and three reduction terms, so
// it stays below 2^60 for D <= 40.)
//
// The dependent chains are short: each column has its own accumulators,
// the cross products in two (low halves, high halves) and the square, bias
// and reduction terms in a third, so only adds follow the last
// multiply-add; within an accumulator the products by the digit that
// arrives last come last. A square forms each cross product a_i*a_j (i < j)
// once and doubles its column's cross sum. Where the digits are few, a
// square may instead sum each column in one accumulator, the cross
// products first (square_column_chained): fewer operations, a longer chain.
//
// A high column leaves its digit unmasked, the bits from 52 up (those of
// its carry) still in place: the multiply-adds read only the low 52 bits
// of their factors, so a chain of products and squares never masks, and
// the digits are cleared once, when they are stored (ifma_kernel.hpp). That
// saves an and per high column, and ands and adds, unlike shifts, also run
// on the two pipes of the multiply-adds and take their slots.
#pragma once

#include "arith/batch/lane_engine.hpp"
#include "arith/batch/lane_target.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace sorvek::ifma_kernel {

constexpr int ifma_digit_bits = engine_digits<batch_engine::avx512_ifma>::bits;
constexpr std::uint64_t digit_mask = (std::uint64_t{1} << ifma_digit_bits) - 1;
constexpr std::uint64_t low_column_bias = digit_mask;

template <int first, int last>
using index_range = std::make_integer_sequence<int, (last >= first ? last - first + 1 : 0)>;

// acc += a[i]*b[sum - i] (its low or high half) for i = first, first+1, ...
template <class O, bool high, int sum, int first, std::size_t na, std::size_t nb, int... is>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void add_products(
    typename O::reg& acc, const typename O::reg (&a)[na], const typename O::reg (&b)[nb],
    std::integer_sequence<int, is...>) {
  static_assert(((first + is >= 0 && first + is < int(na) && sum - first - is >= 0 &&
                  sum - first - is < int(nb)) && ...));
  if constexpr (high) {
    ((acc = O::madd_hi(acc, a[first + is], b[sum - first - is])), ...);
  } else {
    ((acc = O::madd_lo(acc, a[first + is], b[sum - first - is])), ...);
  }
}

// The products whose indices sum to `sum` with i in [first, last], added
// into acc, which starts at zero (or at start where given); returns whether
// there were any, at compile time through the type.
template <class O, bool high, int sum, int first, int last, std::size_t na, std::size_t nb>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void accumulate(typename O::reg& acc,
                                                                 const typename O::reg (&a)[na],
                                                                 const typename O::reg (&b)[nb]) {
  add_products<O, high, sum, first>(acc, a, b, index_range<first, last>{});
}

// a + b where either may be absent (an accumulator that received nothing).
template <class O, bool has_a, bool has_b>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET typename O::reg plus(typename O::reg a,
                                                                      typename O::reg b) {
  static_assert(has_a || has_b);
  if constexpr (has_a && has_b) {
    return O::add(a, b);
  } else if constexpr (has_a) {
    return a;
  } else {
    return b;
  }
}

// The schedule of column c: the index ranges of its products.
struct column_plan {
  // Square: cross products x_j*x_(sum-j) with j > sum - j, j ascending, so
  // the higher digit, which the previous squaring finishes later, comes last.
  int cross_lo_first, cross_lo_last, cross_hi_first, cross_hi_last;
  // Product: a_i*b_(sum-i), i ascending.
  int prod_lo_first, prod_lo_last, prod_hi_first, prod_hi_last;
  // Reduction: q_i*K_(sum-i) with sum = c - s (low) or c - 1 - s (high).
  int red_lo_first, red_lo_last, red_hi_first, red_hi_last;
  bool square_lo, square_hi;  // x_(c/2)^2 low half, x_((c-1)/2)^2 high half
  bool biased;                // a low column
};

constexpr column_plan plan_column(int D, int c, int s, int kd) {
  const int top = D - 1;
  column_plan p{};
  p.cross_lo_first = c / 2 + 1;
  p.cross_lo_last = std::min(top, c);
  p.cross_hi_first = c >= 1 ? (c - 1) / 2 + 1 : 1;
  p.cross_hi_last = std::min(top, c - 1);
  p.prod_lo_first = std::max(0, c - top);
  p.prod_lo_last = std::min(top, c);
  p.prod_hi_first = std::max(0, c - 1 - top);
  p.prod_hi_last = std::min(top, c - 1);
  p.red_lo_first = std::max(0, c - s - (kd - 1));
  p.red_lo_last = std::min(top, c - s);
  p.red_hi_first = std::max(0, c - 1 - s - (kd - 1));
  p.red_hi_last = std::min(top, c - 1 - s);
  p.square_lo = c % 2 == 0 && c / 2 <= top;
  p.square_hi = c % 2 == 1;
  p.biased = c < D;
  return p;
}

// Column c's digit: a low column yields q_c and its carry, a high column
// digit c - D of the result, exact in its low 52 bits. t is the column
// without the carry in.
template <class O, int D, int c>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void finish_column(
    typename O::reg (&r)[D], typename O::reg (&q)[D], typename O::reg& carry,
    typename O::reg t, typename O::reg mask) {
  if constexpr (c > 0) t = O::add(t, carry);
  if constexpr (c < D) {
    // t = t_c + 2^52 - 1: q_c clears column c, and the carry is t_c/2^52
    // rounded up, the carry of t_c + q_c.
    q[c] = O::andnot(t, mask);
    carry = O::template shr<ifma_digit_bits>(t);
  } else if constexpr (c < 2 * D - 1) {
    r[c - D] = t;
    carry = O::template shr<ifma_digit_bits>(t);
  } else {
    // The result is below 2N < R'/2: the top column is its top digit whole.
    r[c - D] = t;
  }
}

// The square, bias and reduction terms of column c in one accumulator.
template <class O, int D, int s, int kd, int c, bool square, std::size_t nx>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET typename O::reg own_terms(
    const typename O::reg (&x)[nx], const typename O::reg (&q)[D],
    const typename O::reg (&k)[kd], typename O::reg bias) {
  constexpr column_plan p = plan_column(D, c, s, kd);
  typename O::reg acc = p.biased ? bias : O::zero();
  if constexpr (square && p.square_lo) acc = O::madd_lo(acc, x[c / 2], x[c / 2]);
  if constexpr (square && p.square_hi) acc = O::madd_hi(acc, x[(c - 1) / 2], x[(c - 1) / 2]);
  accumulate<O, false, c - s, p.red_lo_first, p.red_lo_last>(acc, q, k);
  accumulate<O, true, c - 1 - s, p.red_hi_first, p.red_hi_last>(acc, q, k);
  return acc;
}

template <class O, int D, int s, int kd, int c>
constexpr bool has_own_terms() {
  constexpr column_plan p = plan_column(D, c, s, kd);
  return p.biased || p.red_lo_last >= p.red_lo_first || p.red_hi_last >= p.red_hi_first;
}

template <class O, int D, int s, int kd, int c>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void square_column(
    typename O::reg (&r)[D], typename O::reg (&q)[D], typename O::reg& carry,
    const typename O::reg (&x)[D], const typename O::reg (&k)[kd],
    typename O::reg mask, typename O::reg bias) {
  constexpr column_plan p = plan_column(D, c, s, kd);
  constexpr bool has_lo = p.cross_lo_last >= p.cross_lo_first;
  constexpr bool has_hi = p.cross_hi_last >= p.cross_hi_first;
  // Every column has a square term (c/2 or (c-1)/2 is a digit), so own is
  // never empty.
  typename O::reg t = own_terms<O, D, s, kd, c, true>(x, q, k, bias);
  if constexpr (has_lo || has_hi) {
    typename O::reg lo = O::zero(), hi = O::zero();
    accumulate<O, false, c, p.cross_lo_first, p.cross_lo_last>(lo, x, x);
    accumulate<O, true, c - 1, p.cross_hi_first, p.cross_hi_last>(hi, x, x);
    const typename O::reg cross = plus<O, has_lo, has_hi>(lo, hi);
    t = O::add(t, O::template shl<1>(cross));
  }
  finish_column<O, D, c>(r, q, carry, t, mask);
}

// The constant that column c's one chain of the square starts from
// (square_column_chained): the bias of a low column, plus 2^52 in the low
// columns below the last, which raises their carries by one, less the one
// that the column below raised its carry by. The columns then hold the
// same sums as those of square_column.
constexpr std::uint64_t chained_column_start(int D, int c) {
  const bool low = c < D, raised = c < D - 1, raised_below = c >= 1 && c - 1 < D - 1;
  return (low ? low_column_bias : 0) + (raised ? std::uint64_t{1} << ifma_digit_bits : 0) -
         (raised_below ? 1 : 0);
}

// Column c of the square in one accumulator: the cross products on top of
// half the column's start, doubled by a shift, then the square and the
// reduction terms. No accumulator is copied from a constant but the one
// that starts the chain, and no accumulators are summed.
template <class O, int D, int s, int kd, int c>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void square_column_chained(
    typename O::reg (&r)[D], typename O::reg (&q)[D], typename O::reg& carry,
    const typename O::reg (&x)[D], const typename O::reg (&k)[kd], typename O::reg mask) {
  constexpr column_plan p = plan_column(D, c, s, kd);
  constexpr bool has_cross =
      p.cross_lo_last >= p.cross_lo_first || p.cross_hi_last >= p.cross_hi_first;
  constexpr std::uint64_t start = chained_column_start(D, c);
  typename O::reg t;
  if constexpr (has_cross) {
    static_assert(start % 2 == 0);
    t = O::broadcast(start / 2);
    accumulate<O, true, c - 1, p.cross_hi_first, p.cross_hi_last>(t, x, x);
    accumulate<O, false, c, p.cross_lo_first, p.cross_lo_last>(t, x, x);
    t = O::template shl<1>(t);
  } else {
    t = O::broadcast(start);
  }
  if constexpr (p.square_lo) t = O::madd_lo(t, x[c / 2], x[c / 2]);
  if constexpr (p.square_hi) t = O::madd_hi(t, x[(c - 1) / 2], x[(c - 1) / 2]);
  accumulate<O, true, c - 1 - s, p.red_hi_first, p.red_hi_last>(t, q, k);
  accumulate<O, false, c - s, p.red_lo_first, p.red_lo_last>(t, q, k);
  finish_column<O, D, c>(r, q, carry, t, mask);
}

template <class O, int D, int s, int kd, int c>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void mul_column(
    typename O::reg (&r)[D], typename O::reg (&q)[D], typename O::reg& carry,
    const typename O::reg (&a)[D], const typename O::reg (&b)[D],
    const typename O::reg (&k)[kd], typename O::reg mask, typename O::reg bias) {
  constexpr column_plan p = plan_column(D, c, s, kd);
  constexpr bool has_lo = p.prod_lo_last >= p.prod_lo_first;
  constexpr bool has_hi = p.prod_hi_last >= p.prod_hi_first;
  constexpr bool has_own = has_own_terms<O, D, s, kd, c>();
  typename O::reg lo = O::zero(), hi = O::zero();
  accumulate<O, false, c, p.prod_lo_first, p.prod_lo_last>(lo, a, b);
  accumulate<O, true, c - 1, p.prod_hi_first, p.prod_hi_last>(hi, a, b);
  const typename O::reg own = own_terms<O, D, s, kd, c, false>(a, q, k, bias);
  const typename O::reg products = plus<O, has_lo, has_hi>(lo, hi);
  finish_column<O, D, c>(r, q, carry, plus<O, has_own, true>(own, products), mask);
}

template <class O, int D, int s, int kd, bool chained, int... c>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void square_columns(
    typename O::reg (&r)[D], const typename O::reg (&x)[D],
    const typename O::reg (&k)[kd], typename O::reg mask, typename O::reg bias,
    std::integer_sequence<int, c...>) {
  typename O::reg q[D];
  typename O::reg carry = O::zero();
  if constexpr (chained) {
    (square_column_chained<O, D, s, kd, c>(r, q, carry, x, k, mask), ...);
  } else {
    (square_column<O, D, s, kd, c>(r, q, carry, x, k, mask, bias), ...);
  }
}

template <class O, int D, int s, int kd, int... c>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void mul_columns(
    typename O::reg (&r)[D], const typename O::reg (&a)[D],
    const typename O::reg (&b)[D], const typename O::reg (&k)[kd],
    typename O::reg mask, typename O::reg bias, std::integer_sequence<int, c...>) {
  typename O::reg q[D];
  typename O::reg carry = O::zero();
  (mul_column<O, D, s, kd, c>(r, q, carry, a, b, k, mask, bias), ...);
}

// r = x*x/R' mod N, below 2N for x below 2N, each digit of r exact in
// its low 52 bits, as those of x need be, by the columns of
// square_column_chained or of square_column; both give the same digits.
// r may be x: column c writes digit c - D, which no later column reads.
template <class O, int D, int s, int kd, bool chained>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void square_digits(
    typename O::reg (&r)[D], const typename O::reg (&x)[D],
    const typename O::reg (&k)[kd]) {
  typename O::reg y[D];
  square_columns<O, D, s, kd, chained>(y, x, k, O::broadcast(digit_mask),
                                       O::broadcast(low_column_bias),
                                       std::make_integer_sequence<int, 2 * D>{});
  for (int i = 0; i < D; ++i) r[i] = y[i];
}

template <class O, int D, int s, int kd>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void mul_digits(
    typename O::reg (&r)[D], const typename O::reg (&a)[D],
    const typename O::reg (&b)[D], const typename O::reg (&k)[kd]) {
  typename O::reg y[D];
  mul_columns<O, D, s, kd>(y, a, b, k, O::broadcast(digit_mask), O::broadcast(low_column_bias),
                        std::make_integer_sequence<int, 2 * D>{});
  for (int i = 0; i < D; ++i) r[i] = y[i];
}

// The product of the bands with many digits, off the hot path (a few per
// candidate, in t^k, against n squarings): the same columns, but the shape
// (s, kd) a run-time value and the columns summed by loops, in blocks of
// W = rolled_block_columns: one kernel per digit count instead of one
// unrolled kernel per shape. For each a_i, the low halves a_i*b_(c0-i+m)
// and the high halves a_i*b_(c0-i+m-1) go into an accumulator each per
// column c0 + m of the block, so its 2W chains keep both IFMA units busy;
// b is read from a copy with W zero digits on either side, so every a_i
// of the block takes all 2W products, and a zero digit adds nothing.
//
// r = a*b/R' mod N, below 2N for a, b below 2N: the digits that
// mul_digits of the shape and store_digits give. r may be a or b: the
// block of columns c0 to c0 + W - 1 writes digits below c0 + W - D, and
// the later blocks read a's digits from there up (b's from its copy).
constexpr int rolled_block_columns = 8;

template <class O, int D>
SORVEK_LANE_TARGET void mul_digits_rolled(std::uint64_t (*r)[O::lanes],
                                          const std::uint64_t (*a)[O::lanes],
                                          const std::uint64_t (*b)[O::lanes],
                                          const std::uint64_t (*k)[O::lanes], int s, int kd) {
  using reg = typename O::reg;
  constexpr int W = rolled_block_columns;
  constexpr int lanes = O::lanes;
  alignas(64) std::uint64_t padded_b[D + 2 * W][lanes];
  const reg zero = O::zero();
  for (int j = 0; j < W; ++j) {
    O::store(padded_b[j], zero);
    O::store(padded_b[W + D + j], zero);
  }
  for (int j = 0; j < D; ++j) O::store(padded_b[W + j], O::load(b[j]));
  alignas(64) std::uint64_t q[D][lanes];
  const reg mask = O::broadcast(digit_mask);
  const reg bias = O::broadcast(low_column_bias);
  reg carry = zero;
#pragma GCC unroll 1
  for (int c0 = 0; c0 < 2 * D; c0 += W) {
    reg lo[W], hi[W];
#pragma GCC unroll 8
    for (int m = 0; m < W; ++m) lo[m] = hi[m] = zero;
    // Every a_i with a product of index sum c0 - 1 to c0 + W - 1.
    const int i_last = std::min(D - 1, c0 + W - 1);
#pragma GCC unroll 1
    for (int i = std::max(0, c0 - D); i <= i_last; ++i) {
      const reg u = O::load(a[i]);
      const std::uint64_t(*y)[lanes] = padded_b + W + c0 - i;  // y[m] = b_(c0-i+m)
#pragma GCC unroll 8
      for (int m = 0; m < W; ++m) {
        lo[m] = O::madd_lo(lo[m], u, O::load(y[m]));
        hi[m] = O::madd_hi(hi[m], u, O::load(y[m - 1]));
      }
    }
#pragma GCC unroll 8
    for (int m = 0; m < W; ++m) {
      const int c = c0 + m;
      if (c >= 2 * D) break;
      const column_plan p = plan_column(D, c, s, kd);
      // The reduction terms, the q that the previous column finishes last.
      reg own = c < D ? bias : zero;
      for (int i = p.red_hi_first; i <= p.red_hi_last; ++i) {
        own = O::madd_hi(own, O::load(q[i]), O::load(k[c - 1 - s - i]));
      }
      for (int i = p.red_lo_first; i <= p.red_lo_last; ++i) {
        own = O::madd_lo(own, O::load(q[i]), O::load(k[c - s - i]));
      }
      reg t = O::add(own, O::add(lo[m], hi[m]));
      if (c > 0) t = O::add(t, carry);
      carry = O::template shr<ifma_digit_bits>(t);
      if (c < D) {
        O::store(q[c], O::andnot(t, mask));
      } else if (c < 2 * D - 1) {
        O::store(r[c - D], O::and_(t, mask));
      } else {
        O::store(r[c - D], t);
      }
    }
  }
}

// The square of the bands with the most digits, the hot loop of their
// search: the columns of square_digits, summed by loops in blocks of
// W = rolled_block_columns as in mul_digits_rolled, so the chain's loop
// fits the op cache (the unrolled square of 40 digits does not). c0 is a
// multiple of W, so with h = c0/2 every block has the same diagonal: the
// cross products x_i*x_(c0+m-i) with i < h take all 2W accumulators, a
// loop over i; those with i = h + d, d < W/2, and the squares take a fixed
// triangle around the diagonal, unrolled. x is read from a copy with W
// zero digits above it and q from one with s + kd zero digits below and D
// above, so a term outside the digits adds nothing.
//
// x = x*x/R' mod N in place, below 2N for x below 2N, each digit exact in
// its low 52 bits (the bits above them, their carries, left in place as
// square_digits leaves them): block c0 writes digits below c0 + W - D, and
// the later blocks read x's digits from c0 + W - D up.
template <int D, int s, int kd>
struct rolled_square_buffers {
  static constexpr int x_digits = D + rolled_block_columns;
  static constexpr int q_offset = s + kd;
  static constexpr int q_digits = q_offset + 2 * D;
};

template <class O, int D, int s, int kd>
[[gnu::always_inline]] inline SORVEK_LANE_TARGET void square_digits_rolled(
    std::uint64_t (*x)[O::lanes], std::uint64_t (*q_padded)[O::lanes],
    const typename O::reg (&k)[kd], typename O::reg mask, typename O::reg bias) {
  using reg = typename O::reg;
  constexpr int W = rolled_block_columns;
  static_assert(W % 2 == 0);
  std::uint64_t(*q)[O::lanes] = q_padded + rolled_square_buffers<D, s, kd>::q_offset;
  const reg zero = O::zero();
  reg carry = zero;
#pragma GCC unroll 1
  for (int c0 = 0; c0 < 2 * D; c0 += W) {
    const int h = c0 / 2;
    reg lo[W], hi[W], own[W];
#pragma GCC unroll 8
    for (int m = 0; m < W; ++m) lo[m] = hi[m] = zero;
    // x_i*x_j, j > i, for every i below the diagonal with a product of
    // index sum c0 - 1 to c0 + W - 1. Row i = c0 - D + e, e < W, has j
    // below D only for the low halves of columns c0 to c0 + e - 1 and the
    // high halves of c0 to c0 + e: those rows take their triangle alone.
    const int edge = c0 - D;
#pragma GCC unroll 8
    for (int e = 0; e < W; ++e) {
      const int i = edge + e;
      if (i < 0 || i >= h) continue;
      const reg u = O::load(x[i]);
      const std::uint64_t(*y)[O::lanes] = x + c0 - i;  // y[m] = x_(c0-i+m)
#pragma GCC unroll 8
      for (int m = 0; m < e; ++m) lo[m] = O::madd_lo(lo[m], u, O::load(y[m]));
#pragma GCC unroll 8
      for (int m = 0; m <= e; ++m) hi[m] = O::madd_hi(hi[m], u, O::load(y[m - 1]));
    }
#pragma GCC unroll 1
    for (int i = std::max(0, edge + W); i < h; ++i) {
      const reg u = O::load(x[i]);
      const std::uint64_t(*y)[O::lanes] = x + c0 - i;  // y[m] = x_(c0-i+m)
#pragma GCC unroll 8
      for (int m = 0; m < W; ++m) {
        lo[m] = O::madd_lo(lo[m], u, O::load(y[m]));
        hi[m] = O::madd_hi(hi[m], u, O::load(y[m - 1]));
      }
    }
    // i = h + d: the low half lands in column c0 + m for j = h + m - d > i,
    // the high half in column c0 + m for j = h + m - 1 - d > i.
#pragma GCC unroll 4
    for (int d = 0; d < W / 2; ++d) {
      const reg u = O::load(x[h + d]);
#pragma GCC unroll 8
      for (int m = 2 * d + 1; m < W; ++m) lo[m] = O::madd_lo(lo[m], u, O::load(x[h + m - d]));
#pragma GCC unroll 8
      for (int m = 2 * d + 2; m < W; ++m) hi[m] = O::madd_hi(hi[m], u, O::load(x[h + m - 1 - d]));
    }
#pragma GCC unroll 8
    for (int m = 0; m < W; ++m) {
      const reg v = O::load(x[h + m / 2]);
      own[m] = c0 + m < D ? bias : zero;
      own[m] = m % 2 == 0 ? O::madd_lo(own[m], v, v) : O::madd_hi(own[m], v, v);
    }
#pragma GCC unroll 8
    for (int m = 0; m < W; ++m) {
      const int c = c0 + m;
      if (c >= 2 * D) break;
      // q_(c-s-j)*K_j and the high half of q_(c-1-s-j)*K_j, none below column s.
      if (c0 + W > s) {
#pragma GCC unroll 8
        for (int j = 0; j < kd; ++j) {
          own[m] = O::madd_hi(own[m], O::load(q[c - 1 - s - j]), k[j]);
          own[m] = O::madd_lo(own[m], O::load(q[c - s - j]), k[j]);
        }
      }
      reg t = O::add(own[m], O::template shl<1>(O::add(lo[m], hi[m])));
      t = O::add(t, carry);
      carry = O::template shr<ifma_digit_bits>(t);
      if (c < D) {
        O::store(q[c], O::andnot(t, mask));
      } else {
        O::store(x[c - D], t);
      }
    }
  }
}

}  // namespace sorvek::ifma_kernel
