// The chunks of a range: every odd k of the range in exactly one chunk,
// chunk j starting at first + j*span, every chunk but the last of exactly
// span/2 candidates, and no wrap near 2^64.
#include "config.hpp"
#include "range/chunk_plan.hpp"
#include "range/parallel_runner.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace sorvek::range {
namespace {

constexpr std::uint64_t block_span = block_k_span;
constexpr std::uint64_t max_k = ~std::uint64_t{0};

struct plan_case {
  std::uint64_t first;
  std::uint64_t last;
  std::uint64_t span;
  std::uint64_t expected_count;
};

const plan_case cases[] = {
    {1, 1, block_span, 1},                              // a single k
    {3, 1, block_span, 0},                              // the empty range of an even k0 = k1
    {1, block_span - 1, block_span, 1},                 // one whole chunk
    {1, block_span + 1, block_span, 2},                 // and one k more
    {1, 3 * block_span - 1, block_span, 3},             // whole chunks only
    {1, 1499999, block_span, 3},                        // a partial last chunk
    {17, 1300001, 2 * block_span, 2},
    {max_k - 5 * block_span + 2, max_k, 2 * block_span, 3},  // ends at 2^64-1
    {max_k - 2 * block_span + 2, max_k, block_span, 2},      // whole chunks up to 2^64-1
    {max_k, max_k, block_span, 1},
    {1, max_k, std::uint64_t{1} << 62, 4},                   // the whole 64-bit range
};

TEST(ChunkPlan, ChunksCoverEveryOddKOnceAndStartOnTheChunkGrid) {
  for (const plan_case& c : cases) {
    SCOPED_TRACE("first " + std::to_string(c.first) + ", last " + std::to_string(c.last) +
                 ", span " + std::to_string(c.span));
    const std::vector<chunk> chunks = plan_chunks(c.first, c.last, c.span);
    EXPECT_EQ(count_chunks(c.first, c.last, c.span), c.expected_count);
    ASSERT_EQ(chunks.size(), c.expected_count);
    if (chunks.empty()) continue;
    EXPECT_EQ(chunks.front().first, c.first);
    EXPECT_EQ(chunks.back().last, c.last);
    for (std::size_t j = 0; j < chunks.size(); ++j) {
      SCOPED_TRACE("chunk " + std::to_string(j));
      EXPECT_EQ(chunks[j].first, c.first + j * c.span);  // no overflow: j*span < 2^64 here
      EXPECT_EQ(chunks[j].first % 2, 1u);
      EXPECT_EQ(chunks[j].last % 2, 1u);
      ASSERT_LE(chunks[j].first, chunks[j].last);
      const std::uint64_t candidates = (chunks[j].last - chunks[j].first) / 2 + 1;
      if (j + 1 < chunks.size()) {
        EXPECT_EQ(candidates, c.span / 2);
        EXPECT_EQ(chunks[j + 1].first, chunks[j].last + 2);
      } else {
        EXPECT_LE(candidates, c.span / 2);
      }
    }
  }
}

// Small spans and ranges, checked k by k: each odd k of [first, last] lies
// in exactly one chunk, and nothing else does.
TEST(ChunkPlan, SmallRangesAreCoveredKByK) {
  for (std::uint64_t span = 2; span <= 8; span += 2) {
    for (std::uint64_t first = 1; first <= 15; first += 2) {
      for (std::uint64_t last = first; last <= 41; last += 2) {
        SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(last) + " by " +
                     std::to_string(span));
        int covered[64] = {};
        for (const chunk& c : plan_chunks(first, last, span)) {
          for (std::uint64_t k = c.first; k <= c.last; k += 2) ++covered[k];
        }
        for (std::uint64_t k = 0; k < 64; ++k) {
          const bool inside = k % 2 == 1 && k >= first && k <= last;
          EXPECT_EQ(covered[k], inside ? 1 : 0) << "k = " << k;
        }
      }
    }
  }
}

// The chunk size for a job count: at least four chunks per job where the
// range has the blocks for it, never below one block nor above the largest
// chunk.
TEST(ChunkPlan, ChunksShrinkSoThatEveryJobHasSeveralChunks) {
  struct sizing_case {
    std::uint64_t range_blocks;
    std::uint64_t jobs;
    std::uint64_t max_blocks;
    std::uint64_t expected_blocks;
  };
  const sizing_case cases[] = {
      {763, 8, 512, 24},       // 4*10^8 k on -j 8: 32 chunks, not 2
      {7630, 12, 512, 159},    // 4*10^9 k on -j 12: 48 chunks, not 15
      {1907349, 12, 512, 512},  // 10^12 k: the largest chunk
      {8, 1, 512, 2},
      {8, 2, 512, 1},
      {8, 9, 512, 1},          // fewer blocks than jobs: one block each
      {1, 1, 512, 1},
      {0, 4, 512, 1},          // the empty range
      {9, 2, 512, 2},          // rounded up: 5 chunks, not 9 of one block
      {100, 1, 7, 7},          // SORVEK_RANGE_CHUNK_BLOCKS=7
      // No overflow of jobs times chunks per job.
      {std::uint64_t{1} << 45, std::uint64_t{1} << 62, 512, 512},
      {1000, std::uint64_t{1} << 62, 512, 1},
  };
  for (const sizing_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range_blocks) + " blocks, " + std::to_string(c.jobs) +
                 " jobs, at most " + std::to_string(c.max_blocks));
    const std::uint64_t blocks = chunk_blocks_for(c.range_blocks, c.jobs, c.max_blocks);
    EXPECT_EQ(blocks, c.expected_blocks);
    // What the size is for: every job has work, the last round is short.
    const std::uint64_t chunks = (c.range_blocks + blocks - 1) / blocks;
    if (blocks < c.max_blocks && blocks > 1) {
      EXPECT_GE(chunks, 4 * c.jobs - 3);
    }
  }
}

// The plan of a range for its job slots: long chunks, then a last round
// of shorter ones, each the size of the one before or smaller, none below
// what the deep sieve needs unless the long ones are. Laid out, the plan
// covers the range exactly; run by job slots that each take the next chunk
// when they are free, at a time per block, the slots end within one short
// chunk of each other, where equal chunks leave some a whole chunk idle.
TEST(ChunkPlan, OnlyTheLastRoundIsCutAndTheSlotsEndTogether) {
  struct round_case {
    std::uint64_t range_blocks;
    std::uint64_t jobs;
    std::uint64_t max_blocks;
  };
  const round_case cases[] = {
      {900, 6, 2048},     // 38-block chunks: cut to 10 and 5
      {1350, 6, 2048},    // 57 blocks a chunk, 24 whole ones
      {100, 6, 2048},     // 20 chunks of 5 on 6 jobs: cut to 2
      {1000, 7, 2048},    // an odd job count
      {30, 2, 2048},      // 4 blocks a chunk: the shortest is deep_min_blocks
      {8, 1, 512},        // one job: nothing to even out
      {8, 2, 512},        // one block a chunk: too short to cut
      {8, 9, 512},
      {3, 6, 2048},
      {1, 4, 2048},
      {100, 2, 7},        // SORVEK_RANGE_CHUNK_BLOCKS=7
      {100000, 12, 2048}, // long chunks of the largest size
      {2500, 1000, 2048}, // more jobs than a half round has chunks
      {std::uint64_t{1} << 45, 6, 2048},  // the whole 64-bit range
  };
  for (const round_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range_blocks) + " blocks, " + std::to_string(c.jobs) +
                 " jobs, at most " + std::to_string(c.max_blocks));
    const std::vector<chunk_run> runs = plan_chunk_runs(c.range_blocks, c.jobs, c.max_blocks);
    const std::uint64_t long_blocks = chunk_blocks_for(c.range_blocks, c.jobs, c.max_blocks);
    const std::uint64_t floor_blocks = std::min(long_blocks, deep_min_blocks);
    std::uint64_t blocks = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      SCOPED_TRACE("run " + std::to_string(r));
      ASSERT_GT(runs[r].count, 0u);
      ASSERT_EQ(runs[r].span % block_span, 0u);
      const std::uint64_t run_blocks = runs[r].span / block_span;
      // Long chunks first, then smaller and smaller ones; the last run may
      // be the remainder of the range.
      EXPECT_LE(run_blocks, long_blocks);
      if (r > 0) {
        EXPECT_LE(run_blocks, runs[r - 1].span / block_span);
      }
      if (r + 1 < runs.size() || c.jobs >= 2) {
        EXPECT_GE(run_blocks, floor_blocks);
      }
      EXPECT_GE(run_blocks * (std::uint64_t{1} << last_round_halvings), long_blocks);
      blocks += runs[r].count * run_blocks;
    }
    EXPECT_EQ(blocks, c.range_blocks);
    const std::uint64_t count = count_chunks(runs);
    const bool cut = c.jobs >= 2 && long_blocks > deep_min_blocks;
    if (!cut) {
      // Nothing to even out, or nothing to cut: every chunk long.
      EXPECT_LE(count - (runs.empty() ? 0 : runs[0].count), 1u);
      EXPECT_EQ(count, (c.range_blocks + long_blocks - 1) / long_blocks);
    } else {
      // Whole rounds of long chunks, then a last round of at least half a
      // long chunk per job and less than one and a half.
      const std::uint64_t long_count = runs[0].span / block_span == long_blocks ? runs[0].count : 0;
      EXPECT_EQ(long_count % c.jobs, 0u);
      const std::uint64_t short_blocks = c.range_blocks - long_count * long_blocks;
      EXPECT_GE(short_blocks * 2, std::min(c.range_blocks, c.jobs * long_blocks));
      EXPECT_LT(short_blocks, (c.jobs + c.jobs / 2 + 2) * long_blocks);
      EXPECT_LT(runs.back().span / block_span, long_blocks);
    }
    if (count > 100000) continue;  // laid out and run below only where that is quick

    // Laid out over a range whose last block is partial.
    const std::uint64_t first = 1;
    const std::uint64_t last = first + c.range_blocks * block_span - 2000;
    const std::vector<chunk> chunks = plan_chunks(first, last, runs);
    ASSERT_EQ(chunks.size(), count);
    EXPECT_TRUE(is_chunk_plan(chunks, first, last));
    if (!cut) continue;
    // Each slot takes the next chunk when it is free, as parallel does.
    std::vector<std::uint64_t> ends(c.jobs, 0);
    for (const chunk_run& run : runs) {
      for (std::uint64_t j = 0; j < run.count; ++j) {
        *std::min_element(ends.begin(), ends.end()) += run.span / block_span;
      }
    }
    const std::uint64_t busy_slots = std::min<std::uint64_t>(ends.size(), count);
    std::sort(ends.begin(), ends.end());
    const std::uint64_t earliest = ends[ends.size() - busy_slots];
    EXPECT_LE(ends.back() - earliest, runs.back().span / block_span + 1);
  }
}

// A chunk list read back is the plan of its range only when it is
// plan_chunks of some span of whole blocks: every change a hand or a crash
// can make to a middle line is found.
TEST(ChunkPlan, OnlyAPlanOfTheRangeIsTakenForOne) {
  const std::uint64_t first = 1;
  const std::uint64_t last = 4 * block_span + 999;
  const std::vector<chunk> plan = plan_chunks(first, last, block_span);
  ASSERT_EQ(plan.size(), 5u);
  const std::uint64_t cut_last = first + 100 * block_span - 2;
  const std::vector<chunk> cut_plan = plan_chunks(first, cut_last, plan_chunk_runs(100, 6, 2048));
  ASSERT_GT(cut_plan.size(), 12u);
  ASSERT_NE(cut_plan[11].last - cut_plan[11].first, cut_plan[12].last - cut_plan[12].first);
  auto changed = [&](const std::function<void(std::vector<chunk>&)>& change) {
    std::vector<chunk> chunks = plan;
    change(chunks);
    return chunks;
  };
  struct list_case {
    const char* what;
    std::vector<chunk> chunks;
    std::uint64_t first, last;
    bool is_plan;
  };
  const list_case cases[] = {
      {"the plan", plan, first, last, true},
      {"the plan of two blocks a chunk", plan_chunks(first, last, 2 * block_span), first, last, true},
      {"one chunk for the range", {{first, last}}, first, last, true},
      {"the empty range", {}, 11, 9, true},
      {"no chunk for a range", {}, first, last, false},
      {"a chunk for the empty range", {{11, 9}}, 11, 9, false},
      {"a middle chunk deleted", changed([](auto& c) { c.erase(c.begin() + 2); }), first, last, false},
      {"a middle chunk duplicated", changed([](auto& c) { c.insert(c.begin() + 2, c[2]); }), first, last, false},
      {"a middle chunk overlapping", changed([](auto& c) { c[2].first -= 2; }), first, last, false},
      {"a gap", changed([](auto& c) { c[2].first += 2; }), first, last, false},
      {"the last chunk short of last", changed([](auto& c) { c.back().last -= 2; }), first, last, false},
      {"the first chunk after first", plan, first - 0 + 2, last, false},
      {"off the block grid", plan_chunks(first, last, block_span + 2), first, last, false},
      {"two chunks swapped", changed([](auto& c) { std::swap(c[1], c[2]); }), first, last, false},
      {"up to 2^64-1", plan_chunks(max_k - 4 * block_span + 1, max_k, block_span),
       max_k - 4 * block_span + 1, max_k, true},
      // Chunks of several sizes, as a last round makes them.
      {"a plan with a last round", cut_plan, first, cut_last, true},
      {"a boundary moved off the block grid",
       [&] {
         std::vector<chunk> chunks = cut_plan;
         chunks[11].last += 2;
         chunks[12].first += 2;
         return chunks;
       }(),
       first, cut_last, false},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_chunk_plan(c.chunks, c.first, c.last), c.is_plan);
  }
}

// The job slots as parallel counts them for the options, from its own
// table of machines: the CPU threads this process may run on (fewer than
// the machine has under taskset) unless -j says otherwise, and a machine
// named with its CPU count ("8/alpha") needs no login to count.
TEST(JobSlots, SlotsAreReadFromJobsAndMachinesAsParallelReadsThem) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const std::uint64_t threads = static_cast<std::uint64_t>(CPU_COUNT(&allowed));
  struct slots_case {
    std::vector<std::string> options;
    std::uint64_t expected;
  };
  const slots_case cases[] = {
      {{}, threads},  // one job per thread
      {{"-j", "3"}, 3},
      {{"-j3"}, 3},
      {{"--jobs", "5"}, 5},
      {{"--jobs=6"}, 6},
      {{"-P", "2"}, 2},
      {{"--max-procs=7"}, 7},
      {{"-j", "+2"}, threads + 2},
      {{"-j", "2", "-j", "4"}, 4},  // the last one counts
      {{"-S", "8/alpha,4/beta"}, 12},
      {{"-S", ":,4/beta"}, threads + 4},
      {{"--sshlogin", "8/alpha", "-S", "2/beta"}, 10},
      {{"--sshlogin=8/alpha"}, 8},
      {{"-S", "8/alpha,4/beta", "-j", "50%"}, 6},
      {{"-S", "8/alpha,4/beta", "-j", "1"}, 2},
      {{"--ssh", "/usr/bin/ssh", "-S", "2/elsewhere"}, 2},
  };
  for (const slots_case& c : cases) {
    std::string options;
    for (const std::string& o : c.options) options += o + " ";
    SCOPED_TRACE(options);
    const option_check checked = check_parallel_options(c.options);
    EXPECT_TRUE(checked.accepted) << checked.message;
    EXPECT_EQ(checked.job_slots, c.expected);
  }
}

}  // namespace
}  // namespace sorvek::range
