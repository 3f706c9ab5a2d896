// The split of a range of odd multipliers into chunks of whole sieve blocks,
// one run of sorvek each.
#pragma once

#include <cstdint>
#include <vector>

namespace sorvek::range {

// The odd multipliers first, first + 2, ..., last of one chunk.
struct chunk {
  std::uint64_t first;
  std::uint64_t last;
  bool operator==(const chunk&) const = default;
};

// Number of chunks of chunk_span multipliers in [first, last]: chunk j
// starts at first + j*chunk_span. first and last are odd; 0 when
// last < first (the empty range of an even k0 = k1). chunk_span is even and
// at least 2.
std::uint64_t count_chunks(std::uint64_t first, std::uint64_t last, std::uint64_t chunk_span);

// The chunks themselves, in increasing k: chunk j covers first + j*chunk_span
// up to the odd multiplier before first + (j+1)*chunk_span, the last one
// ends at last. Together they hold every odd k of [first, last] once. When
// chunk_span is a multiple of the sieve block's span (block_k_span in
// config.hpp), each chunk but the last is a whole number of blocks; the last
// may be partial. No sum overflows, for last up to 2^64-1.
std::vector<chunk> plan_chunks(std::uint64_t first, std::uint64_t last, std::uint64_t chunk_span);

// Whether chunks is the plan of [first, last] for some span of whole
// blocks: contiguous, without overlap, and on the grid of its first chunk.
bool is_chunk_plan(const std::vector<chunk>& chunks, std::uint64_t first, std::uint64_t last);

// Blocks per chunk for a range of range_blocks sieve blocks searched by jobs
// jobs at once: few enough that there are chunks_per_job chunks per job
// where the range allows, so every job has work until near the end, and at
// least 1 and at most max_blocks. jobs and max_blocks are at least 1.
std::uint64_t chunk_blocks_for(std::uint64_t range_blocks, std::uint64_t jobs,
                               std::uint64_t max_blocks);

}  // namespace sorvek::range
