// plan_chunks: the chunks are counted in candidates, never by adding a span
// to a k that may already lie near 2^64. plan_chunk_runs: the last round's
// sizes.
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
  return plan_chunks(first, last, {{count_chunks(first, last, chunk_span), chunk_span}});
}

std::vector<chunk> plan_chunks(std::uint64_t first, std::uint64_t last,
                               const std::vector<chunk_run>& runs) {
  std::vector<chunk> chunks;
  const std::uint64_t count = count_chunks(runs);
  chunks.reserve(count);
  std::uint64_t k = first;
  for (const chunk_run& run : runs) {
    ASSERT(run.span % 2 == 0 && run.span >= 2);
    for (std::uint64_t j = 0; j < run.count; ++j) {
      // Only a chunk that is not the last adds the span, and it lies wholly
      // below last, so k + span <= last.
      const bool final_chunk = chunks.size() + 1 == count;
      const std::uint64_t end = final_chunk ? last : k + run.span - 2;
      ASSERT(end <= last);
      chunks.push_back({k, end});
      if (!final_chunk) k += run.span;
    }
  }
  return chunks;
}

std::uint64_t count_chunks(const std::vector<chunk_run>& runs) {
  std::uint64_t count = 0;
  for (const chunk_run& run : runs) count += run.count;
  return count;
}

bool is_chunk_plan(const std::vector<chunk>& chunks, std::uint64_t first, std::uint64_t last) {
  if (chunks.empty()) return last < first;
  if (chunks.front().first != first || chunks.back().last != last) return false;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    const chunk& c = chunks[j];
    // From an odd first, whole blocks keep every start and end odd.
    if (c.last < c.first) return false;
    if (j + 1 == chunks.size()) break;
    // A chunk before the last ends below last, so c.last + 2 does not wrap.
    if (c.last >= last || (c.last - c.first + 2) % block_k_span != 0 ||
        chunks[j + 1].first != c.last + 2) {
      return false;
    }
  }
  return true;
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

std::vector<chunk_run> plan_chunk_runs(std::uint64_t range_blocks, std::uint64_t jobs,
                                       std::uint64_t max_blocks) {
  ASSERT(jobs >= 1 && max_blocks >= 1);
  std::vector<chunk_run> runs;
  // count chunks of blocks blocks each; spans of up to 2^44 blocks of 2^19
  // k stay below 2^64.
  const auto add = [&runs](std::uint64_t count, std::uint64_t blocks) {
    if (count != 0) runs.push_back({count, blocks * block_k_span});
  };
  const std::uint64_t long_blocks = chunk_blocks_for(range_blocks, jobs, max_blocks);
  // The shortest chunk: the long one halved last_round_halvings times,
  // rounded up, and still of enough blocks for the deep sieve.
  const std::uint64_t cut = std::uint64_t{1} << last_round_halvings;
  const std::uint64_t shortest =
      std::min(long_blocks, std::max(deep_min_blocks, (long_blocks + cut - 1) / cut));
  if (jobs < 2 || shortest == long_blocks) {
    add(range_blocks / long_blocks, long_blocks);
    add(range_blocks % long_blocks != 0, range_blocks % long_blocks);
    return runs;
  }
  // Whole rounds of long chunks, so that the jobs end them together, up to
  // the last half round's worth of blocks; the long chunks of a round that
  // not every job would get go to the last round as halves.
  const std::uint64_t whole = range_blocks / long_blocks;
  const std::uint64_t half_round = jobs / 2 + jobs % 2;
  const std::uint64_t before_last_round = whole > half_round ? whole - half_round : 0;
  const std::uint64_t long_count = before_last_round - before_last_round % jobs;
  add(long_count, long_blocks);
  std::uint64_t left = range_blocks - long_count * long_blocks;
  const std::uint64_t half = (long_blocks + 1) / 2;
  if (half > shortest) {
    const std::uint64_t count = std::min(2 * (before_last_round % jobs), left / half);
    add(count, half);
    left -= count * half;
  }
  // A chunk per job of a quarter, an eighth, ... of the long one, rounded
  // up, down to the shortest, of which the rest makes about two per job.
  for (unsigned h = 2; h < last_round_halvings; ++h) {
    const std::uint64_t blocks = (long_blocks + (std::uint64_t{1} << h) - 1) >> h;
    if (blocks <= shortest) break;
    const std::uint64_t count = std::min(jobs, left / blocks);
    add(count, blocks);
    left -= count * blocks;
  }
  if (left == 0) return runs;
  // The rest in chunks of the shortest size or a block more, so that no
  // fragment of a chunk is left at the end.
  const std::uint64_t count = std::max<std::uint64_t>(left / shortest, 1);
  add(left % count, left / count + 1);
  add(count - left % count, left / count);
  return runs;
}

}  // namespace sorvek::range
