// plan_chunks: the chunks are counted in candidates, never by adding a span
// to a k that may already lie near 2^64.
#include "range/chunk_plan.hpp"

#include "config.hpp"
#include "debug_assert.hpp"

#include <algorithm>

namespace sorvek::range {

std::uint64_t count_chunks(std::uint64_t first, std::uint64_t last, std::uint64_t chunk_span) {
  ASSERT(first % 2 == 1 && last % 2 == 1 && chunk_span % 2 == 0 && chunk_span >= 2);
  if (last < first) return 0;
  // (last - first) / 2 candidates follow the first one; chunk_span / 2 make
  // a chunk.
  return (last - first) / 2 / (chunk_span / 2) + 1;
}

std::vector<chunk> plan_chunks(std::uint64_t first, std::uint64_t last, std::uint64_t chunk_span) {
  std::vector<chunk> chunks;
  const std::uint64_t count = count_chunks(first, last, chunk_span);
  chunks.reserve(count);
  std::uint64_t k = first;
  for (std::uint64_t j = 0; j < count; ++j) {
    // Only a chunk that is not the last adds the span, and it lies wholly
    // below last, so k + chunk_span <= last.
    const bool final_chunk = j + 1 == count;
    const std::uint64_t end = final_chunk ? last : k + chunk_span - 2;
    chunks.push_back({k, end});
    if (!final_chunk) k += chunk_span;
  }
  return chunks;
}

bool is_chunk_plan(const std::vector<chunk>& chunks, std::uint64_t first, std::uint64_t last) {
  if (chunks.size() < 2) {
    return chunks.empty() ? last < first : first <= last && chunks[0] == chunk{first, last};
  }
  const chunk& c = chunks[0];
  if (c.first != first || c.last < c.first || c.last >= last) return false;
  // The count is checked first: a damaged list must not make a plan of
  // 2^45 chunks to compare with.
  const std::uint64_t span = c.last - c.first + 2;
  return span != 0 && span % block_k_span == 0 &&
         count_chunks(first, last, span) == chunks.size() &&
         plan_chunks(first, last, span) == chunks;
}

std::uint64_t chunk_blocks_for(std::uint64_t range_blocks, std::uint64_t jobs,
                               std::uint64_t max_blocks) {
  ASSERT(jobs >= 1 && max_blocks >= 1);
  // No job count anyone runs comes near 2^32; the cap keeps the product
  // below 2^64.
  const std::uint64_t wanted_chunks = std::min<std::uint64_t>(jobs, std::uint64_t{1} << 32) *
                                      chunks_per_job;
  // range_blocks is at most 2^45 (2^64 k, 2^19 k a block): no overflow.
  const std::uint64_t blocks = (range_blocks + wanted_chunks - 1) / wanted_chunks;
  return std::clamp<std::uint64_t>(blocks, 1, max_blocks);
}

}  // namespace sorvek::range
