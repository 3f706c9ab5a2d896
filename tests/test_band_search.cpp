// bands_of: where a range of sorvek-any splits between two bands, against
// the bit count of k*2^n by GMP, for a crossing into every band; and the
// start-up self-check of every band on each path sorvek-any has that this
// CPU runs, against the portable path's.
#include "arith/band/band.hpp"
#include "driver/band_search.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace sorvek {
namespace {

int band_by_gmp(std::uint64_t k, std::uint32_t n) {
  test_support::mpz_value N;
  test_support::set_candidate(N.v, k, n);
  mpz_sub_ui(N.v, N.v, 1);
  return static_cast<int>((mpz_sizeinbase(N.v, 2) + 63) / 64);
}

TEST(BandsOf, SplitsARangeAtTheLeastOddKOfTheUpperBand) {
  for (int upper = 3; upper <= 32; ++upper) {
    // k of w bits in band upper-1, of w+1 bits in band upper.
    for (std::uint32_t w : {1u, 10u, 37u, 63u}) {
      const std::uint32_t n = 64 * (upper - 1) - w;
      SCOPED_TRACE("band " + std::to_string(64 * upper) + ", n = " + std::to_string(n));
      const std::uint64_t boundary = std::uint64_t{1} << w;
      const search_range range{boundary - 1, boundary + 1 + 2 * 10, n};
      const range_bands bands = bands_of(range);
      EXPECT_EQ(bands.lower, band_by_gmp(range.k0, n));
      EXPECT_EQ(bands.upper, band_by_gmp(range.k1, n));
      EXPECT_EQ(bands.upper, bands.lower + 1);
      EXPECT_EQ(band_by_gmp(bands.first_upper_k, n), bands.upper);
      EXPECT_EQ(band_by_gmp(bands.first_upper_k - 2, n), bands.lower);
    }
  }
}

TEST(BandsOf, ARangeInOneBandHasNoUpperPart) {
  const search_range ranges[] = {{1, 99, 640}, {3, 3, 63}, {1, 1, 2047}, {5, 3, 1000}};
  for (const search_range& range : ranges) {
    SCOPED_TRACE("n = " + std::to_string(range.n));
    const range_bands bands = bands_of(range);
    EXPECT_EQ(bands.lower, bands.upper);
    EXPECT_EQ(bands.lower, band_by_gmp(range.k1 < range.k0 ? range.k0 : range.k1, range.n));
    EXPECT_GT(bands.first_upper_k, range.k1);
  }
}

TEST(BandSelfCheck, EveryPathOfThisCpuGivesThePortableResultsInEveryBand) {
  for (int L = band::least_limbs; L <= band::greatest_limbs; ++L) {
    SCOPED_TRACE("band " + std::to_string(64 * L));
    const range_bands bands{L, L, 0};
    const std::vector<mp_limb_t> reference = band_self_check_results(portable_path, bands);
    // A verdict pair, N and twelve residues per candidate, eight per shape.
    ASSERT_EQ(reference.size() % (8 * (2 + 13 * L)), 0u);
    ASSERT_FALSE(reference.empty());
    for (const arith_path* p : arith_paths_of_this_cpu()) {
      if (!any_has_path(*p)) continue;
      SCOPED_TRACE(p->name);
      EXPECT_TRUE(band_self_check_results(*p, bands) == reference);
    }
  }
}

}  // namespace
}  // namespace sorvek
