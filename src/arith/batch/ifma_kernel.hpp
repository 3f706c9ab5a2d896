// The IFMA engine's kernels over the lane operations O, rendered as
// AVX-512 intrinsics (ifma_avx512.cpp) and in plain C++ for the tests:
//   O::reg                     one 64-bit integer per lane (O::lanes of them)
//   zero, broadcast, load, store
//   madd_lo(acc, a, b)         acc + (a*b mod 2^52)    for a, b < 2^52
//   madd_hi(acc, a, b)         acc + floor(a*b / 2^52)
//   add, shr<bits>, shl<bits>, and_, andnot(a, b) = ~a & b
// Both renderings give the same digits.
//
// Bound: the IFMA units, 2 per cycle: a squaring of D digits is
// D*(D+1) + 2*D*kd IFMA for 8 lanes; at sorvek's D = 14, 210 + 28*kd, about
// 15 to 18 cycles per candidate-squaring. The columns' adds and logic run
// on all four vector pipes, the two IFMA pipes among them (the shifts only
// on the other two), and hold the square up to a tenth above that (Zen 5).
// Where the digits are few, the vector pipes bound it instead, at about
// four vector instructions a cycle, the copies of a constant into an
// accumulator and the loads of spilled digits counted.
//
// The columns of a product and a square are in ifma_columns.hpp; here are
// the entry points over them: the digits loaded into registers, kept there
// through a chain, and stored.
#pragma once

#include "arith/batch/ifma_columns.hpp"
#include "arith/batch/lane_engine_kernels.hpp"

#include "debug_assert.hpp"

#include <cstddef>
#include <cstdint>

namespace sorvek::ifma_kernel {

// From this many digits on, a band's product is the one rolled kernel of
// mul_digits_rolled for every shape of the band, not one unrolled kernel
// per shape: that is where much of a band's compile time went, and there
// the rolled product is no slower (the unrolled one outgrows the op
// cache); below it, the loops' overhead shows. Any value from 1 to 41
// gives the same digits.
constexpr int rolled_mul_digits = 20;

// From this many digits on, a band's chain of squarings is the rolled
// square of square_digits_rolled, whose loop fits the op cache, not the
// unrolled one of square_digits, which outgrows it and runs at about twice
// the IFMA floor (40 digits: 23 KB of code); below it, the rolled square's
// wasted products and loop exits cost more than the cache misses save.
// Any value from 1 to 41 gives the same digits.
constexpr int rolled_square_digits = 33;

// Up to this many digits, a squaring sums each column in one accumulator
// (square_column_chained), not in three (square_column): a copy and two
// adds fewer per column. That pays where the vector pipes, not the IFMA
// units, bound the square, as they do at 3 digits (the 128-bit band), whose
// columns hold a few products each; with more digits the one chain of a
// column is longer than the carries' wait for it. Any value gives the same
// digits.
constexpr int chained_square_digits = 3;

// The alignment of a chain of squarings of D digits. From rolled_mul_digits
// on, the loop of one unrolled squaring fills most of the op cache, and
// its speed turns on where the code lies: a chain that starts on a page of
// its own maps onto the cache's sets the same way in every build, however
// the code around it moves. Smaller chains take the compiler's alignment.
constexpr int square_chain_alignment(int D) { return D >= rolled_mul_digits ? 4096 : 16; }

// The kernels for D digits and moduli of L limbs.
template <class O, int L = residue_limbs>
struct kernels {
  static constexpr int D = lane_digits_for(L, ifma_digit_bits);
  static constexpr bool rolled_mul = D >= rolled_mul_digits;
  static constexpr bool rolled_square = D >= rolled_square_digits;
  static constexpr bool chained_square = D <= chained_square_digits;
  using reg = typename O::reg;
  using residue = lane_residue<std::uint64_t, O::lanes, D>;
  using modulus = lane_modulus<std::uint64_t, O::lanes, L>;

  template <std::size_t n>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void load_digits(
      reg (&x)[n], const std::uint64_t (*d)[O::lanes]) {
    for (std::size_t i = 0; i < n; ++i) x[i] = O::load(d[i]);
  }

  // The digits of x below the top one, cleared above their 52 bits, which
  // the kernels leave set (ifma_columns.hpp); the top digit is a whole
  // column, below 2^52 for a result below 2N, stored as it is.
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void store_digits(
      residue& r, const reg (&x)[D]) {
    const reg mask = O::broadcast(digit_mask);
    for (int i = 0; i < D - 1; ++i) O::store(r.digit[i], O::and_(x[i], mask));
    O::store(r.digit[D - 1], x[D - 1]);
  }

  template <int s, int kd>
  static SORVEK_LANE_TARGET void mul(residue& r, const residue& a, const residue& b,
                                     const modulus& m) {
    static_assert(s >= 1 && s + kd <= D);
    reg x[D], y[D], k[kd];
    load_digits(x, a.digit);
    load_digits(y, b.digit);
    load_digits(k, m.k_digit);
    mul_digits<O, D, s, kd>(x, x, y, k);
    store_digits(r, x);
  }

  // mul<s, kd> for the shape of m, whichever it is.
  static SORVEK_LANE_TARGET void mul_rolled(residue& r, const residue& a, const residue& b,
                                            const modulus& m) {
    ASSERT(m.s >= 1 && m.s + m.k_digits <= D);
    mul_digits_rolled<O, D>(r.digit, a.digit, b.digit, m.k_digit, m.s, m.k_digits);
  }

  template <int s, int kd>
  [[gnu::aligned(square_chain_alignment(D))]] static SORVEK_LANE_TARGET void square_repeatedly(
      residue& r, std::uint32_t count, const modulus& m) {
    static_assert(s >= 1 && s + kd <= D);
    reg k[kd];
    if constexpr (rolled_square) {
      load_digits(k, m.k_digit);
      using buffers = rolled_square_buffers<D, s, kd>;
      alignas(64) std::uint64_t x[buffers::x_digits][O::lanes];
      alignas(64) std::uint64_t q[buffers::q_digits][O::lanes];
      const reg zero = O::zero();
      for (int i = 0; i < D; ++i) O::store(x[i], O::load(r.digit[i]));
      for (int i = D; i < buffers::x_digits; ++i) O::store(x[i], zero);
      for (int i = 0; i < buffers::q_digits; ++i) O::store(q[i], zero);
      const reg mask = O::broadcast(digit_mask);
      const reg bias = O::broadcast(low_column_bias);
      for (std::uint32_t i = 0; i < count; ++i) {
        square_digits_rolled<O, D, s, kd>(x, q, k, mask, bias);
      }
      for (int i = 0; i < D - 1; ++i) O::store(r.digit[i], O::and_(O::load(x[i]), mask));
      O::store(r.digit[D - 1], O::load(x[D - 1]));
    } else {
      reg x[D];
      load_digits(x, r.digit);
      load_digits(k, m.k_digit);
      for (std::uint32_t i = 0; i < count; ++i) {
        square_digits<O, D, s, kd, chained_square>(x, x, k);
      }
      store_digits(r, x);
    }
  }
};

}  // namespace sorvek::ifma_kernel
