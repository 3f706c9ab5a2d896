// make_modulus: the eleven limbs of N = k*2^n+1, checked at the ends of both
// shapes and against an mpz computation of k*2^n+1 for random k and n.
//
// The multiplications read only limbs 9 and 10 and take limb 0 = 1 and limbs
// 1 to 8 = 0 for granted, so every limb is compared, not just the value.
#include "arith/modulus.hpp"
#include "arith/residue704.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b6d6f64;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::random_k;
constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

// The limbs of k*2^n+1 from GMP, independent of the shift arithmetic.
residue704 reference_modulus(std::uint64_t k, std::uint32_t n) {
  test_support::mpz_value v;
  test_support::set_candidate(v.v, k, n);
  return test_support::residue_of(v.v);
}

struct layout_case {
  const char* what;
  std::uint64_t k;
  std::uint32_t n;
  mp_limb_t limb9;
  mp_limb_t limb10;
};

// Limbs 9 and 10 where the shift counts reach their ends: n-576 = 1 and 63
// in the two-limb shape, n-640 = 0 and 63 in the one-limb shape.
constexpr layout_case layout_cases[] = {
    {"n=577, k=2^63+1: N = 2^640+2^577+1, the least two-limb N", top_bit + 1, 577, 2, 1},
    {"n=577, k=2^64-1: only the top bit of k reaches limb 10", all_ones, 577, all_ones - 1, 1},
    {"n=639, k=2^64-1: the greatest two-limb N", all_ones, 639, top_bit, top_bit - 1},
    {"n=639, k=3: the least k at n=639", 3, 639, top_bit, 1},
    {"n=640, k=1: N = 2^640+1", 1, 640, 0, 1},
    {"n=640, k=2^64-1: the greatest one-limb N, just below 2^704", all_ones, 640, 0, all_ones},
    {"n=703, k=1: N = 2^703+1", 1, 703, 0, top_bit},
};

TEST(make_modulus, limbs_at_the_shape_boundaries) {
  for (const layout_case& c : layout_cases) {
    SCOPED_TRACE(c.what);
    residue704 want{};
    want[0] = 1;
    want[9] = c.limb9;
    want[10] = c.limb10;
    EXPECT_EQ(make_modulus(c.k, c.n), want);
    // The table itself is checked against GMP, so a wrong row cannot hide a fault.
    EXPECT_EQ(reference_modulus(c.k, c.n), want);
  }
}

TEST(make_modulus, matches_mpz_for_random_k_and_n) {
  SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<std::uint32_t> pick_n(577, 703);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t n = pick_n(gen);
    const std::uint64_t k = random_k(gen, n);
    ASSERT_EQ(make_modulus(k, n), reference_modulus(k, n))
        << "k = " << k << ", n = " << n << ", iteration " << i;
  }
}

TEST(make_modulus, every_n_at_both_ends_of_k) {
  // The least and greatest odd k of each n, where a shift count off by one
  // drops or duplicates a bit of k.
  for (std::uint32_t n = 577; n <= 703; ++n) {
    const std::uint64_t k_min = n <= 639 ? (std::uint64_t{1} << (640 - n)) + 1 : 1;
    const std::uint64_t k_max = n <= 640 ? all_ones : (std::uint64_t{1} << (704 - n)) - 1;
    for (std::uint64_t k : {k_min, k_max}) {
      EXPECT_EQ(make_modulus(k, n), reference_modulus(k, n)) << "k = " << k << ", n = " << n;
    }
  }
}

}  // namespace
}  // namespace sorvek
