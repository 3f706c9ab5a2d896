// The FMA engine's kernels: r = a*b/R' mod N, R' = 2^(51*D), in O::lanes
// lanes (four in a ymm register, eight or sixteen in two or four) of D digits of 51 bits held
// in doubles (D = lane_digits_for(L, 51): 14 for sorvek's 704 bits, 3 to 41
// for sorvek-any's bands of 2 to 32 limbs), written once over the lane
// operations O, rendered as AVX2/FMA intrinsics (fma_lanes_avx2.hpp) and
// in plain C++ for the tests:
//   O::lanes; O::dreg, a double per lane; O::ireg, a 64-bit integer per lane
//   load(const double*), at(p) (the digits at p, as an operand in memory
//     where the rendering has one), load_here(p) (a load merged with no
//     other), store, broadcast(double), add, sub        on dreg
//   load(const uint64_t*), zero, broadcast_bits, add, sub, and_, or_,
//     shr<bits>, as_double (the same bits as doubles)  on ireg
//   add_product(lo, hi, u, v, ch, cb)  the two FMAs below, their bit
//     patterns added into lo and hi
// Bound: the vector units, and below about 8 digits the chain of column
// carries (fma_band_lanes_for). A squaring of the lanes forms
// D*(D+1)/2 + D*kd digit products (105 + 14*kd at D = 14), each two FMAs,
// a subtraction and two integer adds.
//
// Exact digit products. For digits u, v (u*v < 2^103) two FMAs split the
// product into u*v = h*2^51 + l:
//   hi = fma(u, v, 2^103)            = 2^103 + h*2^51, rounded
//   lo = fma(u, v, (2^103 + 3*2^51) - hi) = 3*2^51 + l, exact
// hi lies in [2^103, 2^104), where the spacing of doubles is 2^51, so its
// mantissa field is h; lo lies in (2^52, 2^53), spacing 1, so its mantissa
// field minus that of 3*2^51 is l. The subtraction is exact (both terms are
// multiples of 2^51 with a representable difference), and so is the second
// FMA. Whatever the rounding mode, h is u*v/2^51 rounded one way or the
// other, so |l| < 2^51 and both fields hold the parts exactly: the kernels
// never set the rounding mode and are right under any of them. The bit
// patterns of hi and lo are then added as 64-bit integers into per-column
// accumulators; each accumulator starts at minus the patterns' constant parts
// for the number of terms it will receive, so it ends at the true column sum.
//
// Column bounds, for every D. Column c receives the low parts of the digit
// products with index sum c and the high parts of those with sum c-1: at
// most D of each from a*b (about half as many in a square, which forms a
// cross product once) and at most kd <= 3 of each from the reduction's q*K,
// so n <= D + 3 of each. A high part is in [0, 2^52), a low part in
// (-2^51, 2^51): the column's sum t lies in (-(D+3)*2^51, 3*(D+3)*2^51) and
// its carry in, below 3*(D+3) + 1 in size, is far smaller.
//
// Columns are kept positive. The low parts may be negative, and AVX2 has
// no 64-bit arithmetic shift, so every column also starts at the bias
// 2^57 = 64*2^51 and every column above 0 at -2^6, which the carry
// 2^57/2^51 of the column below cancels: the represented value is
// unchanged and a logical shift gives the carry. With the bounds above a
// column stays in (2^57 - 45*2^51, 2^57 + 133*2^51), inside (2^55, 2^59),
// for every D up to 41: one bias serves every band, and nothing comes near
// 2^64 (column_bias_fits checks it per D at compile time).
//
// Montgomery reduction by columns. N = 1 + K*2^(51*s) with s >= 1 (n >= 51;
// band 128's smaller n run the portable tests, lane_form.hpp's least_n),
// so N = 1 mod 2^51 and the reduction digit of column i is q = -t_i mod
// 2^51; adding q*N adds q to column i (clearing it, carry (t_i + q)/2^51)
// and q*K to columns i+s and up: one to three digit products per column,
// never a product by a general N. The D low columns end negated, which
// makes q and the carry cheaper (see rounded_carry_bias). After them, the
// columns D to 2D-1 hold (a*b + Q*N)/R' < 4N^2/R' + N < 2N, since
// R' > 4N, which needs no final subtraction; their carries are propagated
// once, from the bottom up.
#pragma once

#include "arith/batch/lane_engine.hpp"
#include "arith/batch/lane_engine_kernels.hpp"
#include "arith/batch/lane_target.hpp"

#include "debug_assert.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace sorvek::fma_kernel {

constexpr int digit_bits = engine_digits<batch_engine::avx2_fma>::bits;

constexpr double split_high = 0x1p103;
constexpr double split_low = 0x1.8p52;  // 3*2^51: the middle of the binade [2^52, 2^53)
constexpr double split_both = split_high + split_low;  // exact: a multiple of 2^51 below 2^104
// A whole number d < 2^52 becomes the double 2^52 + d by OR-ing in 2^52's
// pattern.
constexpr double whole_offset = 0x1p52;

constexpr std::uint64_t high_pattern = std::bit_cast<std::uint64_t>(split_high);
constexpr std::uint64_t low_pattern = std::bit_cast<std::uint64_t>(split_low);
constexpr std::uint64_t whole_pattern = std::bit_cast<std::uint64_t>(whole_offset);
constexpr std::uint64_t digit_mask = (std::uint64_t{1} << digit_bits) - 1;
constexpr std::uint64_t column_bias = std::uint64_t{1} << 57;
constexpr std::uint64_t carry_bias = column_bias >> digit_bits;

// Whether the bias keeps every column of D digits positive and far below
// 2^64 (header): the most negative sum and carry, (D + 3 + 1)*2^51, stay
// below the bias, and the bias plus the most positive ones,
// (3*(D + 3) + 1)*2^51, below 2^63.
constexpr bool column_bias_fits(int D) {
  const std::uint64_t terms = static_cast<std::uint64_t>(D + lane_max_k_digits);
  const std::uint64_t unit = std::uint64_t{1} << digit_bits;
  return (terms + 1) * unit < column_bias &&
         column_bias + (3 * terms + 1) * unit < (std::uint64_t{1} << 63);
}
static_assert(column_bias_fits(lane_digits_for(band::greatest_limbs, digit_bits)));

enum class op { square, mul };

// How many high parts (and low parts) each of the 2D columns receives;
// column 2D must receive none, since the result is below R'.
template <int D>
struct column_counts {
  std::array<std::uint64_t, 2 * D + 1> high{}, low{};
};

template <op o, int D, int s, int kd>
constexpr column_counts<D> count_terms() {
  column_counts<D> n;
  auto& [high, low] = n;
  for (int i = 0; i < D; ++i) {
    for (int j = o == op::square ? i : 0; j < D; ++j) {
      ++low[i + j];
      ++high[i + j + 1];
    }
  }
  for (int i = 0; i < D; ++i) {
    for (int j = 0; j < kd; ++j) {
      ++low[i + s + j];
      ++high[i + s + j + 1];
    }
  }
  return n;
}

// Each column's starting value: the bias, minus the constant parts of the
// high and low patterns that the column will receive, modulo 2^64.
template <op o, int D, int s, int kd>
constexpr std::array<std::uint64_t, 2 * D> column_starts() {
  constexpr column_counts<D> n = count_terms<o, D, s, kd>();
  static_assert(n.high[2 * D] == 0, "a product lands above the top column");
  std::array<std::uint64_t, 2 * D> start{};
  for (int c = 0; c < 2 * D; ++c) {
    start[c] = (c == 0 ? column_bias : column_bias - carry_bias) - n.high[c] * high_pattern -
               n.low[c] * low_pattern;
  }
  return start;
}

// The low columns are finished as u = -t mod 2^64, since that is what the
// reduction needs: q = -t mod 2^51 is u mod 2^51, and the carry t/2^51
// rounded up is 2^13 - floor(u/2^51) for 0 < t < 2^64. With the 2^13 moved
// into the start of the column receiving the carry, column c < D ends at
// u = floor(u_(c-1)/2^51) - sum and column D at sum - floor(u_(D-1)/2^51):
// one subtraction, one shift and one AND per low column, instead of
// negating t and rounding its carry up.
constexpr std::uint64_t rounded_carry_bias = std::uint64_t{1} << (64 - digit_bits);

// Each column's starting value, in every lane, for one load per column.
template <op o, int D, int s, int kd, int lanes>
struct column_start_table {
  static constexpr std::array<std::uint64_t, 2 * D> start = [] {
    std::array<std::uint64_t, 2 * D> v = column_starts<o, D, s, kd>();
    for (int c = 1; c <= D; ++c) v[c] += rounded_carry_bias;
    return v;
  }();
  alignas(64) static constexpr auto in_lanes = [] {
    std::array<std::array<std::uint64_t, lanes>, 2 * D> v{};
    for (int c = 0; c < 2 * D; ++c) v[c].fill(start[c]);
    return v;
  }();
};

// Columns summed together: each digit a_i is loaded once per block and
// multiplied from its register by the digits of b that pair with it there,
// which saves a load per product against one column at a time. Larger
// blocks share a load among more products until their accumulators no
// longer fit in the 16 registers (bench/README.md). Where it does not
// divide 2D (D odd) the last block is short.
constexpr int block_columns = 4;

// From this many digits on, the products of a block that fill all its
// columns, a_i times b_(c0-i) to b_(c0-i+3), run as a loop over i, and only
// the block's edges are unrolled. Unrolled in full, a squaring of 36 digits
// is over 5,600 instructions, outgrows the core's op cache and runs at the
// speed of instruction decoding, about 60% slower than the rolled one; at
// 33 and 34 digits the rolled schedule is already as fast, at 32 and below
// the full unrolling is slightly faster. Any value from 2 (every band
// rolled) to 42 (none) gives the same digits.
constexpr int rolled_block_digits = 33;

// Up to this many digits a square doubles each a_i in a register, once per
// block that it enters (about D/2 times), and reads its partners a_j where
// they lie; above it, the doubled digits are stored once, on the stack, and
// read from there. Up to 11 digits (the bands of up to 512 bits) the stores
// and stack reads saved outweigh the repeated additions; from 14 (sorvek's
// 704 bits) the additions cost more. Any value gives the same digits.
constexpr int doubled_in_register_digits = 11;

// From this many digits on, a band's product is the one rolled kernel of
// kernels::mul_rolled for every shape of the band, not one unrolled kernel
// per shape: that is where much of a band's compile time went, and there
// the rolled product is about as fast (the unrolled one outgrows the op
// cache); below it, the loops' exits, one per block, show. Any value
// that the bands' shifts allow (mul_rolled checks them at compile time)
// gives the same digits.
constexpr int rolled_mul_digits = 31;

// The number of digit products whose low part lands in column c of the
// rolled product of D digits (kernels::mul_rolled): every a_i of c's block
// of columns, the zero digits about b among them, and q_(c-s-j)*K_j for
// each j < kd, the zero digits about q among them.
constexpr std::uint64_t rolled_low_parts(int D, int c, int kd) {
  const int c0 = c / block_columns * block_columns;
  const int block_terms = std::min(D - 1, c0 + block_columns - 1) - std::max(0, c0 - (D - 1)) + 1;
  return static_cast<std::uint64_t>(block_terms + kd);
}

// Column c's starting value in the rolled product: as column_start_table's,
// for the parts that land there, column c-1's low parts' high parts among
// them.
constexpr std::uint64_t rolled_column_start(int D, int c, int kd) {
  std::uint64_t start = c == 0 ? column_bias : column_bias - carry_bias;
  start -= rolled_low_parts(D, c, kd) * low_pattern;
  if (c > 0) start -= rolled_low_parts(D, c - 1, kd) * high_pattern;
  if (c >= 1 && c <= D) start += rounded_carry_bias;
  return start;
}

// The kernels for moduli of L limbs, D digits.
template <class O, int L = residue_limbs>
struct kernels {
  static constexpr int lanes = O::lanes;
  static constexpr int digits = lane_digits_for(L, digit_bits);
  static constexpr int columns = 2 * digits;
  static constexpr bool rolled = digits >= rolled_block_digits;
  static constexpr bool rolled_mul = digits >= rolled_mul_digits;
  static constexpr bool doubled_in_register = digits <= doubled_in_register_digits;
  // Whether each column has an accumulator of its own (mont_product): where
  // the lanes fill more than one register.
  static constexpr bool accumulator_per_column = lanes > 4;
  // Whether K's digits stay in registers for a whole chain, each reduction
  // product reading its q from the stack: where the lanes fill one
  // register. Where they fill two or four, registers are short, and the
  // products read K's digits from the modulus and take q from the register
  // where it was made, rather than spilling it.
  static constexpr bool k_in_registers = lanes <= 4;
  static_assert(column_bias_fits(digits));
  using dreg = typename O::dreg;
  using ireg = typename O::ireg;
  using residue = lane_residue<double, lanes, digits>;
  using modulus = lane_modulus<double, lanes, L>;

  // One Montgomery product, in blocks of columns: every product whose low
  // part lands in the block, the reduction's q_j*K_m among them, is formed
  // while the block is summed, so only its columns and the next one are
  // live and they stay in registers. With o == square, b is ignored and the
  // cross products a_i*a_j (i < j) are formed once, as a_j*(2*a_i) or
  // (2*a_j)*a_i (doubled_in_register_digits).
  //
  // r may be a or b: a block's columns c read digits c-(D-1) and up,
  // while they write digit c-D of the result, a digit no later block reads.
  template <op o, int s, int kd>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void mont_product(
      residue& r, const residue& a, const residue& b, const modulus& m, const dreg* k_digit) {
    static_assert(s >= 1 && s + kd <= digits);
    using starts = column_start_table<o, digits, s, kd, lanes>;
    const std::uint64_t* start = starts::in_lanes[0].data();
    // Hidden from the optimiser, so that each start is one load rather than
    // a 64-bit immediate moved and broadcast.
    asm("" : "+r"(start));

    // The digits that a_i meets, as memory operands: a product's b; a
    // square's own, or their doubles stored once.
    constexpr bool double_u = o == op::square && doubled_in_register;
    constexpr bool double_y = o == op::square && !doubled_in_register;
    alignas(64) double twice[double_y ? digits : 1][lanes];
    if constexpr (double_y) {
#pragma GCC unroll 64
      for (int i = 0; i < digits; ++i) {
        const dreg x = O::load(a.digit[i]);
        O::store(twice[i], O::add(x, x));
      }
    }
    const double(*y)[lanes] = o == op::mul ? b.digit : double_y ? twice : a.digit;

    // The reduction digits, as doubles, for the columns s and up.
    dreg q_digit[digits];

    const dreg ch = O::broadcast(split_high);
    const dreg cb = O::broadcast(split_both);
    const dreg whole_c = O::broadcast(whole_offset);
    const ireg whole_p = O::broadcast_bits(whole_pattern);
    const ireg mask = O::broadcast_bits(digit_mask);

    // Column c is summed in acc[c - base] without the carry from column
    // c-1, which joins last (see rounded_carry_bias): the long dependency
    // runs only through the carries, one add and one shift per column,
    // while the products of the next columns go on. A block's columns sit
    // in a window of five accumulators (base = c0), the last copied to the
    // first for the next block. Where the lanes fill more than one register
    // each column has its own (base = 0; a short last block reaches past
    // the top one): g++ copies such a group of registers through the stack
    // in 128-bit halves and reads it back whole, which stalls store
    // forwarding, while with one register the window is about 1% faster.
    ireg acc[accumulator_per_column ? columns + block_columns : block_columns + 1];
    acc[0] = O::load(start);
    ireg carry = O::zero();
#pragma GCC unroll 64
    for (int c0 = 0; c0 < columns; c0 += block_columns) {
      const int base = accumulator_per_column ? 0 : c0;
#pragma GCC unroll 4
      for (int m = 1; m <= block_columns; ++m) {
        acc[c0 + m - base] = c0 + m < columns ? O::load(start + lanes * (c0 + m)) : O::zero();
      }
      // The reduction's products whose q comes from an earlier block go
      // first; those whose q this block finishes (only where s < 4) wait
      // for it below.
#pragma GCC unroll 4
      for (int c = c0; c < c0 + block_columns; ++c) {
#pragma GCC unroll 3
        for (int j = 0; j < kd; ++j) {
          const int qi = c - s - j;
          if (c < columns && qi >= 0 && qi < digits && (s >= block_columns || qi < c0)) {
            add_reduction_product(acc[c - base], acc[c - base + 1], q_digit[qi], j, m, k_digit,
                                  ch, cb);
          }
        }
      }
      // With a rolled schedule, the digits a_i from full_lo to full_hi meet
      // b_j in every column of the block, and none of them on the diagonal
      // of a square: they are the loop below.
      const int full_lo = rolled ? std::max(0, c0 + block_columns - digits) : digits;
      const int full_hi =
          rolled ? std::min(digits - 1, o == op::square ? (c0 + 1) / 2 - 1 : c0) : -1;
#pragma GCC unroll 64
      for (int i = 0; i < digits; ++i) {
        if (i >= full_lo && i <= full_hi) continue;
        // a_i meets b_j in column i+j; a square takes only j >= i.
        const int j_lo = std::max(o == op::square ? i : 0, c0 - i);
        const int j_hi = std::min(digits - 1, c0 + block_columns - 1 - i);
        if (j_lo > j_hi) continue;
        const dreg u = O::load_here(a.digit[i]);
        const dreg v = double_u ? O::add(u, u) : u;
#pragma GCC unroll 4
        for (int j = j_lo; j <= j_hi; ++j) {
          const bool diagonal = o == op::square && j == i;
          O::add_product(acc[i + j - base], acc[i + j - base + 1],
                         O::at(diagonal ? a.digit[i] : y[j]), diagonal ? u : v, ch, cb);
        }
      }
      if constexpr (rolled) {
#pragma GCC unroll 1
        for (int i = full_lo; i <= full_hi; ++i) {
          const dreg u = O::load_here(a.digit[i]);
          const dreg v = double_u ? O::add(u, u) : u;
#pragma GCC unroll 4
          for (int m = 0; m < block_columns; ++m) {
            O::add_product(acc[c0 + m - base], acc[c0 + m - base + 1], O::at(y[c0 - i + m]), v,
                           ch, cb);
          }
        }
      }

#pragma GCC unroll 4
      for (int c = c0; c < c0 + block_columns; ++c) {
        if constexpr (s < block_columns) {
#pragma GCC unroll 3
          for (int j = 0; j < kd; ++j) {
            const int qi = c - s - j;
            if (c < columns && qi >= c0 && qi < digits) {
              add_reduction_product(acc[c - base], acc[c - base + 1], q_digit[qi], j, m,
                                    k_digit, ch, cb);
            }
          }
        }
        if (c >= columns) {
          // Past the top column of a short last block.
        } else if (c < digits) {
          // Column c is complete, as u = -t: its reduction digit
          // q = -t mod 2^51 clears it.
          const ireg u = O::sub(carry, acc[c - base]);
          const ireg q = O::and_(u, mask);
          q_digit[c] = O::sub(O::as_double(O::or_(q, whole_p)), whole_c);
          carry = O::template shr<digit_bits>(u);
        } else {
          // Column c is complete and is digit c-D of the result.
          const ireg t =
              c == digits ? O::sub(acc[c - base], carry) : O::add(acc[c - base], carry);
          carry = O::template shr<digit_bits>(t);
          const ireg d = O::and_(t, mask);
          O::store(r.digit[c - digits], O::sub(O::as_double(O::or_(d, whole_p)), whole_c));
        }
      }
      if constexpr (!accumulator_per_column) acc[0] = acc[block_columns];
    }
  }

  // q*K_j into lo and hi, K_j from k_digit or m (k_in_registers).
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void add_reduction_product(
      ireg& lo, ireg& hi, const dreg& q, int j, const modulus& m, const dreg* k_digit, dreg ch,
      dreg cb) {
    if constexpr (k_in_registers) {
      O::add_product(lo, hi, q, k_digit[j], ch, cb);
    } else {
      O::add_product(lo, hi, O::at(m.k_digit[j]), q, ch, cb);
    }
  }

  // mont_product<op::mul, s, kd> for the shape of m, whichever it is, off
  // the hot path (a few per candidate, in t^k, against n squarings): the
  // same blocks of columns, but the shape a run-time value and every loop
  // rolled. Each a_i of a block meets b_(c0-i) to b_(c0-i+3), read from a
  // copy of b with zero digits on either side, and each K_j the q_(c-s-j)
  // of the block's columns c, read with zeros on either side too, so the
  // loops have no edges; a zero digit's product adds only the patterns'
  // constant parts, which rolled_column_start takes out. Every q a block
  // reads is from an earlier block, since s >= block_columns in the bands
  // that take this product. The same digits as mont_product; r may be a
  // or b, as there.
  static SORVEK_LANE_TARGET void mul_rolled(residue& r, const residue& a, const residue& b,
                                            const modulus& m) {
    constexpr int W = block_columns;
    static_assert(W == 4);
    static_assert(reduction_shapes_of_band<digit_bits, L>().shape[0].s >= W,
                  "a block would read a q that it finishes itself");
    const int s = m.s, kd = m.k_digits;
    ASSERT(s >= W && s + kd <= digits);
    alignas(64) double padded_b[digits + 2 * W][lanes];
    const dreg zero_digit = O::broadcast(0.0);
    for (int j = 0; j < W; ++j) {
      O::store(padded_b[j], zero_digit);
      O::store(padded_b[W + digits + j], zero_digit);
    }
    for (int j = 0; j < digits; ++j) O::store(padded_b[W + j], O::load(b.digit[j]));
    // The reduction digits q_i at padded_q[q0 + i], and zeros for every
    // other i that a block reads (-s-2 <= i < 2D - s).
    constexpr int q0 = digits + lane_max_k_digits;
    alignas(64) double padded_q[q0 + columns + W][lanes];
    for (int i = 0; i < q0 + columns + W; ++i) O::store(padded_q[i], zero_digit);

    const dreg ch = O::broadcast(split_high);
    const dreg cb = O::broadcast(split_both);
    const rolled_finish f{O::broadcast(whole_offset), O::broadcast_bits(whole_pattern),
                          O::broadcast_bits(digit_mask)};

    // The block's columns c0 to c0 + 4, the last the next block's first.
    ireg c_0 = rolled_start(0, kd), c_1, c_2, c_3, c_4;
    ireg carry = O::zero();
#pragma GCC unroll 1
    for (int c0 = 0; c0 < columns; c0 += W) {
      c_1 = rolled_start(c0 + 1, kd), c_2 = rolled_start(c0 + 2, kd);
      c_3 = rolled_start(c0 + 3, kd), c_4 = rolled_start(c0 + 4, kd);
      const int i_last = std::min(digits - 1, c0 + W - 1);
#pragma GCC unroll 1
      for (int i = std::max(0, c0 - (digits - 1)); i <= i_last; ++i) {
        const dreg u = O::load_here(a.digit[i]);
        const double(*y)[lanes] = padded_b + W + c0 - i;  // y[t] = b_(c0-i+t)
        O::add_product(c_0, c_1, O::at(y[0]), u, ch, cb);
        O::add_product(c_1, c_2, O::at(y[1]), u, ch, cb);
        O::add_product(c_2, c_3, O::at(y[2]), u, ch, cb);
        O::add_product(c_3, c_4, O::at(y[3]), u, ch, cb);
      }
#pragma GCC unroll 1
      for (int j = 0; j < kd; ++j) {
        const dreg v = O::load(m.k_digit[j]);
        const double(*q)[lanes] = padded_q + q0 + c0 - s - j;  // q[t] = q_(c0+t-s-j)
        O::add_product(c_0, c_1, O::at(q[0]), v, ch, cb);
        O::add_product(c_1, c_2, O::at(q[1]), v, ch, cb);
        O::add_product(c_2, c_3, O::at(q[2]), v, ch, cb);
        O::add_product(c_3, c_4, O::at(q[3]), v, ch, cb);
      }
      finish_rolled_column(r, padded_q[q0 + c0], carry, c_0, c0, f);
      finish_rolled_column(r, padded_q[q0 + c0 + 1], carry, c_1, c0 + 1, f);
      finish_rolled_column(r, padded_q[q0 + c0 + 2], carry, c_2, c0 + 2, f);
      finish_rolled_column(r, padded_q[q0 + c0 + 3], carry, c_3, c0 + 3, f);
      c_0 = c_4;
    }
  }

  // Column c's starting value in every lane; past the top column, zero.
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg rolled_start(int c, int kd) {
    return c < columns ? O::broadcast_bits(rolled_column_start(digits, c, kd)) : O::zero();
  }

  // The constants of finish_rolled_column.
  struct rolled_finish {
    dreg whole_c;
    ireg whole_p, mask;
  };

  // Column c of the rolled product, summed in t: below D, its reduction
  // digit, stored at q; from D on, digit c - D of r; past the top column
  // (a short last block), nothing.
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void finish_rolled_column(
      residue& r, double* q, ireg& carry, ireg t, int c, const rolled_finish& f) {
    if (c >= columns) return;
    if (c < digits) {
      // As u = -t: its reduction digit q = -t mod 2^51 clears it.
      const ireg u = O::sub(carry, t);
      O::store(q, O::sub(O::as_double(O::or_(O::and_(u, f.mask), f.whole_p)), f.whole_c));
      carry = O::template shr<digit_bits>(u);
    } else {
      t = c == digits ? O::sub(t, carry) : O::add(t, carry);
      carry = O::template shr<digit_bits>(t);
      const ireg d = O::and_(t, f.mask);
      O::store(r.digit[c - digits], O::sub(O::as_double(O::or_(d, f.whole_p)), f.whole_c));
    }
  }

  template <int kd>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void load_k(dreg* k_digit,
                                                                     const modulus& m) {
    if constexpr (k_in_registers) {
      for (int j = 0; j < kd; ++j) k_digit[j] = O::load(m.k_digit[j]);
    }
  }

  template <int s, int kd>
  static SORVEK_LANE_TARGET void mul(residue& r, const residue& a, const residue& b,
                                     const modulus& m) {
    dreg k_digit[kd];
    load_k<kd>(k_digit, m);
    mont_product<op::mul, s, kd>(r, a, b, m, k_digit);
  }

  template <int s, int kd>
  static SORVEK_LANE_TARGET void square_repeatedly(residue& r, std::uint32_t count,
                                                   const modulus& m) {
    dreg k_digit[kd];
    load_k<kd>(k_digit, m);
    for (std::uint32_t i = 0; i < count; ++i) {
      mont_product<op::square, s, kd>(r, r, r, m, k_digit);
    }
  }
};

}  // namespace sorvek::fma_kernel
