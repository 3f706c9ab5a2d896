// The IFMA square's two column schedules (ifma_columns.hpp) against each
// other, over the emulated lane operations: one accumulator per column
// (square_column_chained, whose low columns raise their carries by one and
// take it back in the column above) and three (square_column, checked
// against GMP by the band and 704-bit tests) must give the same digits,
// the bits above 52 that a chain leaves in place included, for digit
// counts from the fewest to sorvek's 14 and every reduction shape (s, kd)
// of each. Operands: 2N - 1, N - 1, 2N - 2^52 and values below 2N whose
// digits are all ones where N leaves room; K's digits all ones, its top
// digit as large as R' > 4N allows, so that the columns and their carries
// come near their bounds. Each squaring of a chain takes the digits the one
// before left, unmasked, as square_repeatedly does.
#include "ifma_emulated_kernels.hpp"
#include "mpz_support.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x636f6c756d6e73;  // fixed so a failure can be replayed
constexpr int lanes = 8;
constexpr int chain_length = 24;
using O = ifma_emulated_lanes<lanes>;
using ifma_kernel::digit_mask;
using ifma_kernel::ifma_digit_bits;
using test_support::mpz_value;

template <int D>
void set_digits(typename O::reg (&x)[D], int lane, const mpz_t v) {
  mpz_value rest, digit;
  mpz_set(rest.v, v);
  for (int i = 0; i < D; ++i) {
    mpz_fdiv_r_2exp(digit.v, rest.v, ifma_digit_bits);
    x[i].v[lane] = mpz_get_ui(digit.v);
    mpz_fdiv_q_2exp(rest.v, rest.v, ifma_digit_bits);
  }
  ASSERT_EQ(mpz_sgn(rest.v), 0);
}

// Chains of squarings of every operand under both schedules, digit by digit.
template <int D, int s, int kd>
void expect_schedules_agree(std::mt19937_64& gen) {
  SCOPED_TRACE(testing::Message() << "D = " << D << ", s = " << s << ", kd = " << kd);
  // K below 2^(52(D - s) - 3), so that N < R'/8: every digit all ones but
  // the top one where K fills the digits above s.
  const int k_bits = std::min(ifma_digit_bits * kd, ifma_digit_bits * (D - s) - 3);
  typename O::reg k[kd];
  typename O::reg x[D];
  mpz_value N[lanes];
  for (int lane = 0; lane < lanes; ++lane) {
    mpz_value K;
    mpz_set_ui(K.v, 0);
    mpz_setbit(K.v, k_bits);
    mpz_sub_ui(K.v, K.v, 1 + 2 * lane);  // lanes differ, the top digit stays nonzero
    mpz_mul_2exp(N[lane].v, K.v, ifma_digit_bits * s);
    mpz_add_ui(N[lane].v, N[lane].v, 1);
    mpz_value rest, digit;
    mpz_set(rest.v, K.v);
    for (int j = 0; j < kd; ++j) {
      mpz_fdiv_r_2exp(digit.v, rest.v, ifma_digit_bits);
      k[j].v[lane] = mpz_get_ui(digit.v);
      mpz_fdiv_q_2exp(rest.v, rest.v, ifma_digit_bits);
    }
    ASSERT_EQ(mpz_sgn(rest.v), 0);
  }
  for (int operand = 0; operand < 5; ++operand) {
    SCOPED_TRACE(testing::Message() << "operand " << operand << ", seed 0x" << std::hex << seed);
    for (int lane = 0; lane < lanes; ++lane) {
      mpz_value v, two_n;
      mpz_mul_2exp(two_n.v, N[lane].v, 1);
      switch (operand) {
        case 0: mpz_sub_ui(v.v, two_n.v, 1); break;
        case 1: mpz_sub_ui(v.v, N[lane].v, 1); break;
        case 2:
          mpz_set_ui(v.v, 0);
          mpz_setbit(v.v, ifma_digit_bits);
          mpz_sub(v.v, two_n.v, v.v);
          break;
        default: {
          // All ones below a random digit count, then random digits,
          // reduced below 2N.
          mpz_set_ui(v.v, 0);
          mpz_setbit(v.v, ifma_digit_bits * static_cast<int>(gen() % D + 1));
          mpz_sub_ui(v.v, v.v, 1);
          for (int i = 0; i < D; ++i) {
            if (gen() % 2 == 0) continue;
            mpz_value d;
            mpz_set_ui(d.v, gen() & digit_mask);
            mpz_mul_2exp(d.v, d.v, ifma_digit_bits * i);
            mpz_add(v.v, v.v, d.v);
          }
          mpz_mod(v.v, v.v, two_n.v);
        }
      }
      set_digits<D>(x, lane, v.v);
    }
    typename O::reg chained[D], split[D];
    for (int i = 0; i < D; ++i) chained[i] = split[i] = x[i];
    for (int step = 0; step < chain_length; ++step) {
      ifma_kernel::square_digits<O, D, s, kd, true>(chained, chained, k);
      ifma_kernel::square_digits<O, D, s, kd, false>(split, split, k);
      for (int i = 0; i < D; ++i) {
        for (int lane = 0; lane < lanes; ++lane) {
          ASSERT_EQ(chained[i].v[lane], split[i].v[lane])
              << "squaring " << step << ", digit " << i << ", lane " << lane;
        }
      }
    }
  }
}

template <int D, int... s>
void every_shape(std::mt19937_64& gen, std::integer_sequence<int, s...>) {
  // kd from 1 to 3 where s + kd fits the digits.
  const auto shape = [&]<int shift>() {
    if constexpr (shift + 1 <= D) expect_schedules_agree<D, shift, 1>(gen);
    if constexpr (shift + 2 <= D) expect_schedules_agree<D, shift, 2>(gen);
    if constexpr (shift + 3 <= D) expect_schedules_agree<D, shift, 3>(gen);
  };
  (shape.template operator()<s>(), ...);
}

TEST(ifma_columns, chained_and_split_squares_give_the_same_digits) {
  std::mt19937_64 gen(seed);
  every_shape<3>(gen, std::integer_sequence<int, 1, 2>{});
  every_shape<4>(gen, std::integer_sequence<int, 1, 2, 3>{});
  every_shape<5>(gen, std::integer_sequence<int, 1, 2, 3, 4>{});
  every_shape<9>(gen, std::integer_sequence<int, 1, 4, 7, 8>{});
  every_shape<14>(gen, std::integer_sequence<int, 1, 7, 11, 12, 13>{});
}

}  // namespace
}  // namespace sorvek
