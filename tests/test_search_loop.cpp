// The search loop: its counts against an independent search, the block
// boundaries of a range, and the progress report it leaves out.
#include "driver/progress.hpp"
#include "driver/search_loop.hpp"
#include "reference_factors.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sorvek {
namespace {

// The searches here append their factors to factors.txt in the current
// directory: a scratch directory takes them.
class in_scratch_directory : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(chdir(directory_.path().c_str()), 0); }

 private:
  test_support::scratch_directory directory_;
};
const auto* const scratch_environment =
    testing::AddGlobalTestEnvironment(new in_scratch_directory);

struct search_run {
  std::unique_ptr<search_state> state = std::make_unique<search_state>();

  search_counts run(std::uint64_t k0, std::uint64_t k1, std::uint32_t n,
                    const arith_path& path = fastest_arith_path(), deep_sieve_plan deep = {}) {
    state->deep.plan = deep;
    prepare_base_powers(state->powers, k0, n);
    build_sieve_primes(state->sieve_primes, k0, n);
    return search_blocks(*state, {k0, k1, n}, path);
  }
  // Whether the carried table now holds the positions for the block at k.
  bool table_is_at(std::uint64_t k, std::uint32_t n) const {
    const auto expected = std::make_unique<sieve_table>();
    build_sieve_primes(*expected, k, n);
    for (std::size_t row = 0; row < expected->size(); ++row) {
      if ((*expected)[row].next_bit != state->sieve_primes[row].next_bit) return false;
    }
    return true;
  }
};

void expect_counts(const search_counts& got, const reference::counts& expected) {
  EXPECT_EQ(got.total, expected.total);
  EXPECT_EQ(got.sieve_survivors, expected.sieve_survivors);
  EXPECT_EQ(got.prp_count, expected.prp_count);
}

std::string factors_file_text() {
  std::ifstream in("factors.txt");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two blocks in each shape of modulus: one full block and one read for a
// single bit, so both the block stepping and the short last block count,
// and on the batched paths the last group is partly filled. Every path this
// CPU runs must give the reference's counts and write its result lines, in
// its order, to factors.txt. A path that screens probable primes in pairs
// screens most of a full block's in pairs, and a block with an odd count
// ends with one screened alone: the ranges hold both counts.
TEST(SearchLoop, EveryPathMatchesAnIndependentSearchOverMultiBlockRanges) {
  struct range { std::uint64_t k0; std::uint32_t n; };
  const range ranges[] = {{1, 640}, {1025, 630}, {(std::uint64_t{1} << 40) + 1, 601}};
  std::set<std::uint64_t> first_block_parities;
  for (const range& r : ranges) {
    SCOPED_TRACE("k0 " + std::to_string(r.k0) + ", n " + std::to_string(r.n));
    const std::uint64_t k1 = r.k0 + block_k_span;  // 262145 candidates
    const reference::search_outcome expected =
        reference::search(r.k0, k1, r.n, largest_sieve_prime);
    // A probable prime has no small factor, so it survives the sieve.
    const std::uint64_t first_block_prps =
        expected.counts.prp_count - (reference::is_base2_probable_prime(k1, r.n) ? 1 : 0);
    EXPECT_GE(first_block_prps, 2u);
    first_block_parities.insert(first_block_prps % 2);
    std::string expected_lines;
    for (const std::string& line : expected.factor_lines) expected_lines += line;
    for (const arith_path* path : arith_paths_of_this_cpu()) {
      SCOPED_TRACE(std::string("path ") + path->name);
      std::remove("factors.txt");
      search_run s;
      const search_counts got = s.run(r.k0, k1, r.n, *path);
      expect_counts(got, expected.counts);
      EXPECT_EQ(factors_file_text(), expected_lines);
      EXPECT_EQ(got.factors.reported, expected.factor_lines.size());
      EXPECT_EQ(got.factors.unrecorded, 0u);
      EXPECT_TRUE(s.table_is_at(r.k0 + 2 * block_k_span, r.n));
    }
  }
  EXPECT_EQ(first_block_parities.size(), 2u) << "no first block with an odd, or an even, count";
}

// Survivors in groups of three and probable primes screened in pairs, as
// an engine with lanes groups them, over a full block and one bit in each
// shape: groups and pairs cut at the block's end, and the prime that waits
// for a partner across groups, must leave counts, lines and their order
// as they are. Runs on any CPU with the portable kernel.
TEST(SearchLoop, GroupingOfTestsKeepsCountsAndTheOrderOfLines) {
  struct range { std::uint64_t k0; std::uint32_t n; };
  const range ranges[] = {{1, 640}, {1025, 630}};
  for (const range& r : ranges) {
    SCOPED_TRACE("k0 " + std::to_string(r.k0) + ", n " + std::to_string(r.n));
    const std::uint64_t k1 = r.k0 + block_k_span;
    const reference::search_outcome expected =
        reference::search(r.k0, k1, r.n, largest_sieve_prime);
    std::string expected_lines;
    for (const std::string& line : expected.factor_lines) expected_lines += line;
    ASSERT_GT(expected.factor_lines.size(), 1u) << "the order of lines needs two of them";
    std::remove("factors.txt");
    search_run s;
    prepare_base_powers(s.state->powers, r.k0, r.n);
    build_sieve_primes(s.state->sieve_primes, r.k0, r.n);
    const search_counts got =
        search_blocks_with<grouping_test_kernels>(*s.state, {r.k0, k1, r.n});
    expect_counts(got, expected.counts);
    EXPECT_EQ(factors_file_text(), expected_lines);
    EXPECT_EQ(got.factors.reported, expected.factor_lines.size());
    EXPECT_TRUE(s.table_is_at(r.k0 + 2 * block_k_span, r.n));
  }
}

// Every path with the deep sieve by the primes up to 2^25 + 35, a bound set
// here by hand (the run's plan would choose one that large only for a
// range of a dozen blocks), in segments of one block and of two, set up by
// the path's kernel. Its removals must leave the counts, the result lines
// and their order as they were, and the carried table where the blocks
// left it.
TEST(SearchLoop, EveryPathWithTheDeepSieveMatchesAnIndependentSearch) {
  struct range { std::uint64_t k0; std::uint32_t n; std::uint64_t segment_blocks; };
  const range ranges[] = {{1, 640, 1}, {(std::uint64_t{1} << 40) + 1, 601, 2}};
  const std::uint64_t bound = (std::uint64_t{1} << 25) + 35;
  for (const range& r : ranges) {
    SCOPED_TRACE("k0 " + std::to_string(r.k0) + ", n " + std::to_string(r.n));
    // A block and 20001 bits of the next: two segments of one block, the
    // second short, or one of two blocks, read partly.
    const std::uint64_t k1 = r.k0 + block_k_span + 2 * 20000;
    const reference::search_outcome expected =
        reference::search(r.k0, k1, r.n, largest_sieve_prime);
    std::string expected_lines;
    for (const std::string& line : expected.factor_lines) expected_lines += line;
    for (const arith_path* path : arith_paths_of_this_cpu()) {
      SCOPED_TRACE(path->name);
      std::remove("factors.txt");
      search_run s;
      const search_counts got =
          s.run(r.k0, k1, r.n, *path, {bound, r.segment_blocks, path->deep.setup});
      expect_counts(got, expected.counts);
      EXPECT_EQ(factors_file_text(), expected_lines);
      EXPECT_EQ(got.factors.reported, expected.factor_lines.size());
      EXPECT_TRUE(s.table_is_at(r.k0 + 2 * block_k_span, r.n));
    }
  }
}

// The deep sieve as each path of this CPU plans it, bound and setup kernel
// by the path's costs, over two blocks and part of a third, which every
// path's plan gives a bound: the counts, the result lines and their order
// are those of the fastest path without the deep sieve. Paths whose costs
// differ get different bounds, so the output is seen not to follow B.
TEST(SearchLoop, OutputIsTheSameWithTheDeepSievePlannedForEachPath) {
  struct range { std::uint64_t k0; std::uint32_t n; };
  const range ranges[] = {{1, 640}, {1025, 630}};
  for (const range& r : ranges) {
    SCOPED_TRACE("k0 " + std::to_string(r.k0) + ", n " + std::to_string(r.n));
    const std::uint64_t k1 = r.k0 + 2 * block_k_span + 2 * 20000;
    const std::uint64_t candidates = (k1 - r.k0) / 2 + 1;
    std::remove("factors.txt");
    const search_counts expected = search_run{}.run(r.k0, k1, r.n);
    const std::string expected_lines = factors_file_text();
    EXPECT_GT(expected.factors.reported, 0u) << "a range without result lines";
    std::set<std::uint64_t> bounds;
    for (const arith_path* path : arith_paths_of_this_cpu()) {
      SCOPED_TRACE(path->name);
      const deep_sieve_plan plan = plan_deep_sieve(candidates, *path);
      ASSERT_GE(plan.bound, deep_min_bound);
      EXPECT_EQ(plan.setup, path->deep.setup);
      bounds.insert(plan.bound);
      std::remove("factors.txt");
      search_run s;
      const search_counts got = s.run(r.k0, k1, r.n, *path, plan);
      EXPECT_EQ(got.total, expected.total);
      EXPECT_EQ(got.sieve_survivors, expected.sieve_survivors);
      EXPECT_EQ(got.prp_count, expected.prp_count);
      EXPECT_EQ(got.factors.reported, expected.factors.reported);
      EXPECT_EQ(factors_file_text(), expected_lines);
    }
    // Every pair of paths here weighs different costs.
    EXPECT_EQ(bounds.size(), arith_paths_of_this_cpu().size());
  }
}

TEST(SearchLoop, RangesEndExactlyAtTheLastMultiplier) {
  const std::uint32_t n = 640;
  const std::uint64_t max_k = ~std::uint64_t{0};
  // blocks: how many blocks the range takes, when the block after them
  // starts below 2^64 and the carried table can be checked by a rebuild.
  struct range { std::uint64_t k0, k1; std::uint64_t blocks; };
  const range ranges[] = {
      {141, 141, 1},                           // a single candidate, a prime
      {1001, 1001 + block_k_span - 2, 1},      // exactly one full block
      {max_k - 20, max_k, 0},                  // k1' = 2^64-1: k must not wrap
      {max_k - block_k_span, max_k, 0},
  };
  for (const range& r : ranges) {
    SCOPED_TRACE("k0 " + std::to_string(r.k0) + ", k1 " + std::to_string(r.k1));
    search_run s;
    expect_counts(s.run(r.k0, r.k1, n), reference::search_counts(r.k0, r.k1, n, largest_sieve_prime));
    if (r.blocks != 0) {
      EXPECT_TRUE(s.table_is_at(r.k0 + r.blocks * block_k_span, n));
    }
  }
}

TEST(SearchLoop, EmptyRangeSievesNoBlock) {
  search_run s;
  const search_counts got = s.run(11, 9, 700);
  EXPECT_EQ(got.total, 0u);
  EXPECT_EQ(got.sieve_survivors, 0u);
  EXPECT_EQ(got.prp_count, 0u);
  EXPECT_TRUE(s.table_is_at(11, 700));
}

TEST(SearchLoop, ProgressIsReportedAfterABlockUnlessKWrapped) {
  search_run s;
  progress_due = 1;
  s.run(1001, 1001, 640);
  EXPECT_EQ(progress_due, 0) << "a due report is made after the block";

  const std::uint64_t max_k = ~std::uint64_t{0};
  progress_due = 1;
  s.run(max_k - 2, max_k, 640);
  EXPECT_EQ(progress_due, 1) << "k1'+2 wraps to 1, so the report is left out";
  progress_due = 0;
}

// A deep-sieve pass lets out a line that falls due while it runs: with
// k1' = 2^64-1 the line at the end of the block is left out, so only the
// pass, before the block, can have cleared the flag.
TEST(SearchLoop, ProgressDueDuringADeepPassIsReportedBeforeTheBlock) {
  const std::uint64_t max_k = ~std::uint64_t{0};
  const deep_sieve_plan plan{std::uint64_t{1} << 25, 1};  // over 2^20 deep primes
  struct run { deep_sieve_plan deep; int due_after; };
  const run runs[] = {{{}, 1}, {plan, 0}};
  for (const run& r : runs) {
    SCOPED_TRACE(r.deep.bound == 0 ? "without the deep sieve" : "with the deep sieve");
    search_run s;
    progress_due = 1;
    s.run(max_k - 2, max_k, 640, fastest_arith_path(), r.deep);
    EXPECT_EQ(progress_due, r.due_after);
  }
  progress_due = 0;
}

TEST(Progress, PercentOfTheRange) {
  EXPECT_DOUBLE_EQ(progress_percent(7, 7, 7), 100.0);
  EXPECT_DOUBLE_EQ(progress_percent(9, 7, 7), 100.0);
  EXPECT_DOUBLE_EQ(progress_percent(51, 1, 101), 50.0);
  EXPECT_DOUBLE_EQ(progress_percent(103, 1, 101), 102.0);
}

TEST(Progress, AlarmHandlerOnlyReactsToSigalrm) {
  progress_due = 0;
  on_alarm(SIGINT);
  EXPECT_EQ(progress_due, 0);
  on_alarm(SIGALRM);
  EXPECT_EQ(progress_due, 1);
  progress_due = 0;
}

}  // namespace
}  // namespace sorvek
