// The FMA engine's kernels: r = a*b*2^-714 mod N in four lanes of 14
// digits of 51 bits held in doubles, written once over the lane operations
// O, rendered as AVX2/FMA intrinsics (fma_avx2.cpp) and in plain C++ for
// the tests:
//   O::lanes; O::dreg, four doubles; O::ireg, four 64-bit integers
//   load(const double*), at(p) (the digits at p, as an operand in memory
//     where the rendering has one), load_here(p) (a load merged with no
//     other), store, broadcast(double), add, sub        on dreg
//   load(const uint64_t*), zero, broadcast_bits, add, sub, and_, or_,
//     shr<bits>, as_double (the same bits as doubles)  on ireg
//   add_product(lo, hi, u, v, ch, cb)  the two FMAs below, their bit
//     patterns added into lo and hi
// Work: a squaring of the four lanes forms 105 + 14*kd digit products, each
// two FMAs, a subtraction and two integer adds, on the vector units.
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
// Columns are kept positive. The low digit l may be negative, and AVX2 has
// no 64-bit arithmetic shift, so every column also starts at 2^57 and every
// column above 0 at -2^6, which the carry 2^57/2^51 of the column below
// cancels: the represented value is unchanged, each column stays in
// (2^56, 3*2^56), and a logical shift gives its carry.
//
// Montgomery reduction by columns. N = 1 + K*2^(51*s) with s >= 11, so
// N = 1 mod 2^51 and the reduction digit of column i is q = -t_i mod 2^51;
// adding q*N adds q to column i (clearing it, carry (t_i + q)/2^51) and
// q*K to columns i+s and up: one to three digit products per column, never
// a product by a general N. The 14 low columns end negated, which makes q
// and the carry cheaper (see rounded_carry_bias). After them, the columns
// 14 to 27 hold (a*b + Q*N)/2^714 < 4N^2/2^714 + N < 2N, which needs no
// final subtraction; their carries are propagated once, from the bottom up.
#pragma once

#include "arith/batch/lane_engine.hpp"
#include "arith/batch/lane_engine_kernels.hpp"
#include "arith/batch/lane_target.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace sorvek::fma_kernel {

constexpr int digits = lane_digit_count;
constexpr int digit_bits = engine_digits<batch_engine::avx2_fma>::bits;
constexpr int columns = 2 * digits;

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

enum class op { square, mul };

// How many high parts (and low parts) each column receives; column 28 must
// receive none, since the result is below 2^714.
struct column_counts {
  std::array<std::uint64_t, columns + 1> high{}, low{};
};

template <op o, int s, int kd>
constexpr column_counts count_terms() {
  column_counts n;
  auto& [high, low] = n;
  for (int i = 0; i < digits; ++i) {
    for (int j = o == op::square ? i : 0; j < digits; ++j) {
      ++low[i + j];
      ++high[i + j + 1];
    }
  }
  for (int i = 0; i < digits; ++i) {
    for (int j = 0; j < kd; ++j) {
      ++low[i + s + j];
      ++high[i + s + j + 1];
    }
  }
  return n;
}

// Each column's starting value: the bias, minus the constant parts of the
// high and low patterns that the column will receive, modulo 2^64.
template <op o, int s, int kd>
constexpr std::array<std::uint64_t, columns> column_starts() {
  constexpr column_counts n = count_terms<o, s, kd>();
  static_assert(n.high[columns] == 0, "a product lands above the top column");
  std::array<std::uint64_t, columns> start{};
  for (int c = 0; c < columns; ++c) {
    start[c] = (c == 0 ? column_bias : column_bias - carry_bias) - n.high[c] * high_pattern -
               n.low[c] * low_pattern;
  }
  return start;
}

// The low columns are finished as u = -t mod 2^64, since that is what the
// reduction needs: q = -t mod 2^51 is u mod 2^51, and the carry t/2^51
// rounded up is 2^13 - floor(u/2^51) for 0 < t < 2^64. With the 2^13 moved
// into the start of the column receiving the carry, column c < 14 ends at
// u = floor(u_(c-1)/2^51) - sum and column 14 at sum - floor(u_13/2^51):
// one subtraction, one shift and one AND per low column, instead of
// negating t and rounding its carry up.
constexpr std::uint64_t rounded_carry_bias = std::uint64_t{1} << (64 - digit_bits);

// Each column's starting value, in every lane, for one load per column.
template <op o, int s, int kd, int lanes>
struct column_start_table {
  static constexpr std::array<std::uint64_t, columns> start = [] {
    std::array<std::uint64_t, columns> v = column_starts<o, s, kd>();
    for (int c = 1; c <= digits; ++c) v[c] += rounded_carry_bias;
    return v;
  }();
  alignas(64) static constexpr auto in_lanes = [] {
    std::array<std::array<std::uint64_t, lanes>, columns> v{};
    for (int c = 0; c < columns; ++c) v[c].fill(start[c]);
    return v;
  }();
};

// Columns summed together: each digit a_i is loaded once per block and
// multiplied from its register by the digits of b that pair with it there,
// which saves a load per product against one column at a time. Larger
// blocks share a load among more products until their accumulators no
// longer fit in the 16 registers (bench/README.md). Must divide 28.
constexpr int block_columns = 4;
static_assert(columns % block_columns == 0);

template <class O>
struct kernels {
  static constexpr int lanes = O::lanes;
  using dreg = typename O::dreg;
  using ireg = typename O::ireg;
  using residue = lane_residue<double, lanes>;
  using modulus = lane_modulus<double, lanes>;

  // One Montgomery product, in blocks of columns: every product whose low
  // part lands in the block, the reduction's q_j*K_m among them, is formed
  // while the block is summed, so only its columns and the next one are
  // live and they stay in registers. With o == square, b is ignored and the
  // cross products a_i*a_j (i < j) are formed once, as a_i*(2*a_j).
  //
  // r may be a or b: column c reads digits c-13 and up, while it writes
  // digit c-14 of the result, a digit no later column reads.
  template <op o, int s, int kd>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void mont_product(
      residue& r, const residue& a, const residue& b, const dreg* k_digit) {
    using starts = column_start_table<o, s, kd, lanes>;
    const std::uint64_t* start = starts::in_lanes[0].data();
    // Hidden from the optimiser, so that each start is one load rather than
    // a 64-bit immediate moved and broadcast.
    asm("" : "+r"(start));

    // The doubled digits of a square; for a product, b itself.
    alignas(64) double twice[o == op::square ? digits : 1][lanes];
    if constexpr (o == op::square) {
#pragma GCC unroll 14
      for (int i = 0; i < digits; ++i) {
        const dreg x = O::load(a.digit[i]);
        O::store(twice[i], O::add(x, x));
      }
    }
    const double(*y)[lanes] = o == op::square ? twice : b.digit;

    // The reduction digits, as doubles, for the columns s and up.
    dreg q_digit[digits];

    const dreg ch = O::broadcast(split_high);
    const dreg cb = O::broadcast(split_both);
    const dreg whole_c = O::broadcast(whole_offset);
    const ireg whole_p = O::broadcast_bits(whole_pattern);
    const ireg mask = O::broadcast_bits(digit_mask);

    // Column c is summed in acc without the carry from column c-1, which
    // joins last (see rounded_carry_bias): the long dependency runs only
    // through the carries, one add and one shift per column, while the
    // products of the next columns go on.
    ireg acc[block_columns + 1];
    acc[0] = O::load(start);
    ireg carry = O::zero();
#pragma GCC unroll 28
    for (int c0 = 0; c0 < columns; c0 += block_columns) {
#pragma GCC unroll 4
      for (int m = 1; m <= block_columns; ++m) {
        acc[m] = c0 + m < columns ? O::load(start + lanes * (c0 + m)) : O::zero();
      }
#pragma GCC unroll 4
      for (int c = c0; c < c0 + block_columns; ++c) {
#pragma GCC unroll 3
        for (int j = 0; j < kd; ++j) {
          const int qi = c - s - j;
          if (qi >= 0 && qi < digits) {
            O::add_product(acc[c - c0], acc[c - c0 + 1], q_digit[qi], k_digit[j], ch, cb);
          }
        }
      }
#pragma GCC unroll 14
      for (int i = 0; i < digits; ++i) {
        // a_i meets b_j in column i+j; a square takes only j >= i.
        const int j_lo = std::max(o == op::square ? i : 0, c0 - i);
        const int j_hi = std::min(digits - 1, c0 + block_columns - 1 - i);
        if (j_lo > j_hi) continue;
        const dreg u = O::load_here(a.digit[i]);
#pragma GCC unroll 4
        for (int j = j_lo; j <= j_hi; ++j) {
          const bool diagonal = o == op::square && j == i;
          O::add_product(acc[i + j - c0], acc[i + j - c0 + 1],
                         O::at(diagonal ? a.digit[i] : y[j]), u, ch, cb);
        }
      }

#pragma GCC unroll 4
      for (int c = c0; c < c0 + block_columns; ++c) {
        if (c < digits) {
          // Column c is complete, as u = -t: its reduction digit
          // q = -t mod 2^51 clears it.
          const ireg u = O::sub(carry, acc[c - c0]);
          const ireg q = O::and_(u, mask);
          q_digit[c] = O::sub(O::as_double(O::or_(q, whole_p)), whole_c);
          carry = O::template shr<digit_bits>(u);
        } else {
          // Column c is complete and is digit c-14 of the result.
          const ireg t = c == digits ? O::sub(acc[c - c0], carry) : O::add(acc[c - c0], carry);
          carry = O::template shr<digit_bits>(t);
          const ireg d = O::and_(t, mask);
          O::store(r.digit[c - digits], O::sub(O::as_double(O::or_(d, whole_p)), whole_c));
        }
      }
      acc[0] = acc[block_columns];
    }
  }

  template <int kd>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void load_k(dreg* k_digit,
                                                                     const modulus& m) {
    for (int j = 0; j < kd; ++j) k_digit[j] = O::load(m.k_digit[j]);
  }

  template <int s, int kd>
  static SORVEK_LANE_TARGET void square(residue& r, const residue& a, const modulus& m) {
    dreg k_digit[kd];
    load_k<kd>(k_digit, m);
    mont_product<op::square, s, kd>(r, a, a, k_digit);
  }

  template <int s, int kd>
  static SORVEK_LANE_TARGET void mul(residue& r, const residue& a, const residue& b,
                                     const modulus& m) {
    dreg k_digit[kd];
    load_k<kd>(k_digit, m);
    mont_product<op::mul, s, kd>(r, a, b, k_digit);
  }

  template <int s, int kd>
  static SORVEK_LANE_TARGET void square_repeatedly(residue& r, std::uint32_t count,
                                                   const modulus& m) {
    dreg k_digit[kd];
    load_k<kd>(k_digit, m);
    for (std::uint32_t i = 0; i < count; ++i) mont_product<op::square, s, kd>(r, r, r, k_digit);
  }
};

}  // namespace sorvek::fma_kernel
