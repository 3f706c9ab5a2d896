// The chunks of a range: every odd k of the range in exactly one chunk,
// chunk j starting at first + j*span, every chunk but the last of exactly
// span/2 candidates, and no wrap near 2^64.
#include "config.hpp"
#include "range/chunk_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace sorvek::range
