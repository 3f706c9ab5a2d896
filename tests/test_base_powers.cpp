// prepare_base_powers: the start-up squarings x^128 of x = 4, 3, 5, 7, 11,
// checked against mpz at the least and greatest first candidates N0 of both
// shapes and at random ones.
//
// Every N0 in (2^640, 2^704) lies between 11^128 (about 2^443) and 11^256
// (about 2^886), so seven squarings are always shared and the probable-prime
// test is left with n-7; a count off by one gives every candidate a wrong
// residue.
#include "candidate/base_powers.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b626173;  // fixed so a failure can be replayed

using test_support::all_ones;

// The bases in the order of base_index, as the pair screen and the
// probable-prime test index them.
constexpr mp_limb_t bases_in_index_order[base_count] = {4, 3, 5, 7, 11};

// Compares base_power[b] with the numerator x^128 * 2^704 computed by mpz.
testing::AssertionResult holds_x_to_the_128(const base_powers& powers, int b) {
  const mont_numerator& num = powers.base_power[b];
  for (int i = 0; i < residue_limbs; ++i) {
    if (num[i] != 0) return testing::AssertionFailure() << "limb " << i << " is not 0";
  }
  mpz_t want;
  mpz_init(want);
  mpz_ui_pow_ui(want, bases_in_index_order[b], 128);
  residue704 want_limbs{};
  std::size_t count = 0;
  mpz_export(want_limbs.data(), &count, -1, sizeof(mp_limb_t), 0, 0, want);
  mpz_clear(want);
  for (int i = 0; i < residue_limbs; ++i) {
    if (num[residue_limbs + i] != want_limbs[i]) {
      return testing::AssertionFailure() << "limb " << residue_limbs + i << " of "
                                         << bases_in_index_order[b] << "^128 is "
                                         << num[residue_limbs + i] << ", mpz gives "
                                         << want_limbs[i];
    }
  }
  return testing::AssertionSuccess();
}

void check_run(std::uint64_t k0, std::uint32_t n) {
  base_powers powers;
  // Stale contents must not survive: the low half is the R factor, all zero.
  for (mont_numerator& num : powers.base_power) num.fill(all_ones);
  powers.presquare_count = 0;
  powers.remaining_squarings = 0;
  prepare_base_powers(powers, k0, n);
  EXPECT_EQ(powers.presquare_count, 7u);
  EXPECT_EQ(powers.remaining_squarings, n - 7);
  for (int b = 0; b < base_count; ++b) EXPECT_TRUE(holds_x_to_the_128(powers, b)) << "base " << b;
}

struct run_case {
  const char* what;
  std::uint64_t k0;
  std::uint32_t n;
};

constexpr run_case run_cases[] = {
    {"N0 = 2^640+2^577+1, the least two-limb N0", (std::uint64_t{1} << 63) + 1, 577},
    {"N0 = 2^640+1, the least one-limb N0", 1, 640},
    {"N0 = 2^703+1", 1, 703},
    {"N0 = 2^704-2^640+1, the greatest N0", all_ones, 640},
    {"N0 = (2^64-1)*2^639+1, the greatest two-limb N0", all_ones, 639},
};

TEST(prepare_base_powers, first_candidate_at_the_ends_of_the_range) {
  for (const run_case& c : run_cases) {
    SCOPED_TRACE(c.what);
    check_run(c.k0, c.n);
  }
}

TEST(prepare_base_powers, random_first_candidates) {
  SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<std::uint32_t> pick_n(577, 703);
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t n = pick_n(gen);
    const int min_bits = n <= 639 ? 641 - static_cast<int>(n) : 1;
    const int max_bits = n <= 639 ? 64 : 704 - static_cast<int>(n);
    const int bits = std::uniform_int_distribution<int>(min_bits, max_bits)(gen);
    const std::uint64_t mask = bits == 64 ? all_ones : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t k0 = (gen() & mask) | (std::uint64_t{1} << (bits - 1)) | 1;
    SCOPED_TRACE("k0 = " + std::to_string(k0) + ", n = " + std::to_string(n));
    check_run(k0, n);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace sorvek
