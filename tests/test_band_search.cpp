// bands_of: where a range of sorvek-any splits between two bands, against
// the bit count of k*2^n by GMP, for a crossing into every band; and the
// choice of sorvek-any's path: what SORVEK_PATH asks for on CPUs with given
// features, and the self-check of the bands a range uses on every path
// this CPU runs.
#include "arith/band/band.hpp"
#include "driver/any_path_choice.hpp"
#include "driver/band_search.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// The deep sieve's cost scale of a range from first_k on: the mean of its
// candidates' bands' scales, each k's band by GMP, for ranges in one band,
// across two with more candidates in either, and resumed past the split.
TEST(RangeSearchCostScale, IsTheMeanOfTheCandidatesBandsFromTheFirstSearched) {
  struct cost_case { int upper; std::uint32_t w; std::uint64_t below, above, skipped; };
  const cost_case cases[] = {
      {3, 10, 100, 100, 0}, {3, 10, 300, 5, 0}, {12, 37, 5, 300, 0}, {32, 1, 0, 200, 0},
      {17, 63, 200, 50, 150},  // resumed in the lower band
      {17, 63, 200, 50, 230},  // resumed past the split: the upper band alone
      {3, 10, 0, 0, 0},        // one k each side
  };
  for (const arith_path& path : arith_paths) {
    if (!any_has_path(path)) continue;
    for (const cost_case& c : cases) {
      const std::uint32_t n = 64 * (c.upper - 1) - c.w;
      const std::uint64_t boundary = std::uint64_t{1} << c.w;
      const std::uint64_t k0 = boundary - 1 - 2 * std::min(c.below, boundary / 2 - 1);
      const search_range range{k0, boundary + 1 + 2 * c.above, n};
      const std::uint64_t first_k = k0 + 2 * c.skipped;
      SCOPED_TRACE(std::string(path.name) + ", k " + std::to_string(first_k) + " to " +
                   std::to_string(range.k1) + ", n = " + std::to_string(n));
      double sum = 0, count = 0;
      for (std::uint64_t k = first_k; k <= range.k1; k += 2) {
        sum += band_search_cost_scale(path.deep.costs, band_by_gmp(k, n), n);
        count += 1;
      }
      EXPECT_NEAR(range_search_cost_scale(range, first_k, path), sum / count, 1e-9 * sum / count);
    }
    // One band: that band's scale, which grows with the band and with n.
    const search_range one{1, 99, 640};
    EXPECT_EQ(range_search_cost_scale(one, 1, path),
              band_search_cost_scale(path.deep.costs, band_by_gmp(99, 640), 640));
    for (int L = 3; L <= 32; ++L) {
      EXPECT_GT(band_search_cost_scale(path.deep.costs, L, 64 * L - 40),
                band_search_cost_scale(path.deep.costs, L - 1, 64 * L - 104))
          << path.name << ", " << L << " limbs";
    }
  }
}

constexpr cpu_feature_set every_feature = ~cpu_feature_set{0};

// The names that sorvek-any lists for a CPU with have, in the table's order.
std::string any_names_on(cpu_feature_set have) {
  std::string names;
  for (const arith_path& p : arith_paths) {
    if (!any_has_path(p) || !path_runs_on(p, have)) continue;
    names += names.empty() ? "" : ", ";
    names += p.name;
  }
  return names;
}

TEST(AnyPathChoice, UnsetAsksForTheFastestPathThatSorvekAnyHasAndTheCpuRuns) {
  for (const cpu_feature_set have : {cpu_feature_set{0}, cpu_feature_set{feature_mulx_adx},
                                     every_feature, cpu_features()}) {
    SCOPED_TRACE("features " + std::to_string(have));
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
      const path_request got = request_any_path(value, have);
      ASSERT_NE(got.path, nullptr);
      EXPECT_EQ(got.rejection, "");
      EXPECT_TRUE(any_has_path(*got.path) && path_runs_on(*got.path, have));
      for (std::size_t i = path_index(*got.path) + 1; i < arith_path_count; ++i) {
        EXPECT_FALSE(any_has_path(arith_paths[i]) && path_runs_on(arith_paths[i], have))
            << arith_paths[i].name;
      }
    }
  }
  EXPECT_EQ(request_any_path(nullptr, 0).path, &portable_path);
}

TEST(AnyPathChoice, EachNameIsTakenOrRefusedWithItsReason) {
  for (const arith_path& p : arith_paths) {
    SCOPED_TRACE(p.name);
    for (const cpu_feature_set have : {cpu_feature_set{0}, p.needs, every_feature}) {
      const path_request got = request_any_path(p.name, have);
      const std::string head = std::string("sorvek-any: SORVEK_PATH=") + p.name;
      const std::string tail = "; the paths here are " + any_names_on(have);
      if (!any_has_path(p)) {
        EXPECT_EQ(got.path, nullptr);
        EXPECT_EQ(got.rejection, head + " names a path sorvek-any does not have yet" + tail);
      } else if (!path_runs_on(p, have)) {
        EXPECT_EQ(got.path, nullptr);
        EXPECT_EQ(got.rejection,
                  head + " needs what this CPU or its operating system lacks" + tail);
      } else {
        EXPECT_EQ(got.path, &p);
        EXPECT_EQ(got.rejection, "");
      }
    }
  }
  const path_request unknown = request_any_path("mulx", every_feature);
  EXPECT_EQ(unknown.path, nullptr);
  EXPECT_EQ(unknown.rejection, "sorvek-any: SORVEK_PATH=mulx names no arithmetic path; the "
                               "paths here are " + any_names_on(every_feature));
}

// Ranges whose bands take every kernel shape: band 2's two-limb shape (the
// general reduction), band 3's (the rows of redc.hpp), bands from 4 limbs
// in both shapes, the first and last band, and a range across a boundary
// (the lower band one-limb, the upper two-limb).
const search_range self_check_ranges[] = {
    {(std::uint64_t{1} << 63) + 1, (std::uint64_t{1} << 63) + 99, 1},
    {1, 99, 64},
    {1, 99, 100},
    {1, 99, 250},
    {1, 99, 640},
    {1, 99, 1984},
    {1, 99, 2000},
    {513, 2047, 694},
};

TEST(AnySelfCheck, EveryPathOfThisCpuComputesThePortableResultsOfTheRangesBands) {
  for (const search_range& range : self_check_ranges) {
    SCOPED_TRACE("n = " + std::to_string(range.n) + ", k0 = " + std::to_string(range.k0));
    const range_bands bands = bands_of(range);
    const std::vector<mp_limb_t> reference = band_self_check_results(portable_path, range);
    // Per band, four k of a verdict and 12 residues of L limbs for the
    // scalar kernels, then groups of eight candidates of two verdicts, N
    // and 12 residues for the lanes.
    std::size_t limbs = 0;
    for (const int L : {bands.lower, bands.upper}) {
      if (L == bands.lower && L == bands.upper && limbs != 0) break;
      limbs += 4 * (1 + 12 * static_cast<std::size_t>(L)) + 8 * (2 + 13 * static_cast<std::size_t>(L));
    }
    EXPECT_GE(reference.size(), limbs);
    for (const arith_path* p : arith_paths_of_this_cpu()) {
      if (!any_has_path(*p)) continue;
      SCOPED_TRACE(p->name);
      EXPECT_TRUE(band_self_check_results(*p, range) == reference);
      std::FILE* err = std::tmpfile();
      EXPECT_EQ(&checked_any_path(*p, range, err), p);
      EXPECT_EQ(std::ftell(err), 0) << "a sound path reported a failed self-check";
      std::fclose(err);
    }
  }
  EXPECT_TRUE(band_self_check_results(portable_path, {3, 1, 100}).empty())
      << "the empty range of an even k0 = k1";
}

// The self-check of every band, at the least n of its one-limb shape, on
// each path sorvek-any has that this CPU runs, against the portable path's.
TEST(AnySelfCheck, EveryPathOfThisCpuGivesThePortableResultsInEveryBand) {
  for (int L = band::least_limbs; L <= band::greatest_limbs; ++L) {
    SCOPED_TRACE("band " + std::to_string(64 * L));
    const search_range range{1, 1, band::least_one_limb_n(L)};
    ASSERT_EQ(bands_of(range).lower, L);
    const std::vector<mp_limb_t> reference = band_self_check_results(portable_path, range);
    ASSERT_FALSE(reference.empty());
    for (const arith_path* p : arith_paths_of_this_cpu()) {
      if (!any_has_path(*p)) continue;
      SCOPED_TRACE(p->name);
      EXPECT_TRUE(band_self_check_results(*p, range) == reference);
    }
  }
}

// A path whose self-check fails falls back down the paths sorvek-any has,
// with one line under sorvek-any's name for each that fails.
TEST(AnySelfCheck, AFailingPathFallsBackToTheNextThatSorvekAnyHas) {
  std::vector<const arith_path*> paths;
  for (const arith_path* p : arith_paths_of_this_cpu()) {
    if (any_has_path(*p)) paths.push_back(p);
  }
  if (paths.size() < 2) GTEST_SKIP() << "this CPU runs no path of sorvek-any but portable";
  const arith_path& fastest = *paths.back();
  const arith_path& next = *paths[paths.size() - 2];
  std::FILE* err = std::tmpfile();
  const arith_path& chosen = first_passing_path(
      fastest, err, [&](const arith_path& p) { return &p != &fastest; }, any_offer);
  EXPECT_EQ(&chosen, &next);
  std::rewind(err);
  std::string messages;
  for (int ch; (ch = std::fgetc(err)) != EOF;) messages += static_cast<char>(ch);
  std::fclose(err);
  EXPECT_EQ(messages, std::string("sorvek-any: the ") + fastest.name +
                          " arithmetic failed its self-check; using " + next.name + "\n");
}

}  // namespace
}  // namespace sorvek
