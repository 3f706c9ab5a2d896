// The split of a range of odd multipliers into chunks of whole sieve blocks,
// one run of sorvek each: long chunks, then a last round of shorter ones.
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

// count chunks in a row, each of span multipliers (span/2 candidates); the
// last chunk of a plan may end early, at the range's end.
struct chunk_run {
  std::uint64_t count;
  std::uint64_t span;
  bool operator==(const chunk_run&) const = default;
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

// The same for chunks of the runs' spans, run after run: each chunk but the
// last covers its span, the last ends at last. The runs must reach last and
// every chunk but the last lie wholly below it; spans are even, at least 2.
std::vector<chunk> plan_chunks(std::uint64_t first, std::uint64_t last,
                               const std::vector<chunk_run>& runs);

// The chunks the runs make: the sum of their counts.
std::uint64_t count_chunks(const std::vector<chunk_run>& runs);

// Whether chunks can be the plan of [first, last]: in increasing k,
// contiguous, without overlap, from first to last, each chunk but the last
// a whole number of sieve blocks. Whatever sizes the plan had, a list read
// back from a work folder is judged by this alone.
bool is_chunk_plan(const std::vector<chunk>& chunks, std::uint64_t first, std::uint64_t last);

// Blocks per chunk for a range of range_blocks sieve blocks searched by jobs
// jobs at once: few enough that there are chunks_per_job chunks per job
// where the range allows, so every job has work until near the end, and at
// least 1 and at most max_blocks. jobs and max_blocks are at least 1.
std::uint64_t chunk_blocks_for(std::uint64_t range_blocks, std::uint64_t jobs,
                               std::uint64_t max_blocks);

// The chunks of a range of range_blocks sieve blocks on jobs job slots, in
// spans of whole blocks: whole rounds of long chunks of chunk_blocks_for
// blocks, then a last round of the rest: the long chunks of a round not
// every job would get, as halves, then a quarter of a long chunk per job,
// an eighth, and so on (last_round_halvings in config.hpp), ending with
// about two of the shortest per job, none shorter than deep_min_blocks.
// As the slots run out of long chunks at different times, each takes short
// ones until none is left, so they end within a short chunk of each other.
// With one job, or long chunks too short to cut, every chunk is long.
// The counts times the spans add up to range_blocks blocks exactly. A pure
// function of its arguments, so that a plan can be checked and tested;
// a work folder keeps the list it was given (is_chunk_plan).
std::vector<chunk_run> plan_chunk_runs(std::uint64_t range_blocks, std::uint64_t jobs,
                                       std::uint64_t max_blocks);

}  // namespace sorvek::range
