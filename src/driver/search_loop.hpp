// run_search: the block-by-block walk over the odd multipliers of a range,
// the candidate counts and the summary.
#pragma once

#include "arith/arith_path.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/confirm_divisor.hpp"
#include "candidate/prp_test.hpp"
#include "driver/command_line.hpp"
#include "driver/search_summary.hpp"
#include "sieve/block_sieve.hpp"
#include "sieve/deep_sieve.hpp"
#include "sieve/sieve_primes.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

class run_checkpoint;

// What the walk over a range's blocks needs, whatever tests the survivors:
// the prime table (1 MiB), the bitmap (32 KiB), the deep sieve, whose plan
// run_walk sets and which is off until then, and the checkpoint under
// SORVEK_CHECKPOINT (none otherwise), where the search starts and which it
// saves at block boundaries.
struct block_walk_state {
  sieve_table sieve_primes;
  sieve_bitmap_words sieve_bitmap;
  deep_sieve deep;
  run_checkpoint* checkpoint = nullptr;
};

// All working state of a run of sorvek, made once by main: the walk's, the
// base powers and the residues of the candidates whose Fermat tests run
// together (one, or a batch's lanes).
struct search_state : block_walk_state {
  base_powers powers;
  std::array<candidate_residues, max_prp_lanes> candidates;
};

// How many bits of the block that starts at k stand for k up to k1: a whole
// block, or what remains of the range. Counting what remains, instead of
// comparing k + 2 with k1, keeps k from running past k1 when k1 is 2^64-1.
inline std::uint32_t block_bits_to_read(std::uint64_t k, std::uint64_t k1) {
  const std::uint64_t remaining = (k1 - k) / 2 + 1;
  return remaining < block_bits ? static_cast<std::uint32_t>(remaining) : block_bits;
}

// Sieves and tests every block of the range, printing a progress line at the
// end of a block when one is due. The sieve table must hold the positions for
// the block that starts at the first k searched: range.k0, or the
// checkpoint's start_k, whose counts the search then starts from. The base
// powers are those of the range. path must be an entry of arith_paths that
// the CPU runs. With state.deep's plan enabled, a survivor that the deep
// sieve rules out counts as removed by the PRP test untested; the counts
// are the same either way. With a checkpoint, the state is saved with each
// progress line, and once stop_signal is set the search saves it at the
// next block boundary and returns, the checkpoint stopped.
search_counts search_blocks(search_state& state, const search_range& range,
                            const arith_path& path);

// The first multiplier the search takes: the checkpoint's start_k, or k0'.
std::uint64_t first_searched_k(const block_walk_state& state, const search_range& range);

// search_blocks with the kernels of a path, or with grouping_test_kernels.
template <path_kernels use>
search_counts search_blocks_with(search_state& state, const search_range& range);

// Kernels of no path: the portable kernel with survivors tested three at
// a time (fewer where search_state holds fewer) and probable primes
// screened two at a time, grouped as an engine with lanes groups them.
// Tests search with them on any CPU, to check that the grouping changes no
// count, line or order.
inline constexpr path_kernels grouping_test_kernels = {
    mont_kernel::portable, batch_engine::none, max_prp_lanes < 3 ? max_prp_lanes : 3, 2};

// The whole search after the start-up report: starts the progress clock,
// plans the deep sieve for the length left to search, runs search_blocks on
// the path and prints the summary, unless the search was stopped. Returns
// the counts, so that main can tell whether every factor found reached
// factors.txt.
search_counts run_search(search_state& state, const search_range& range,
                         const arith_path& path);

}  // namespace sorvek
