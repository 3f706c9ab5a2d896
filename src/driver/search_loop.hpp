// run_search: the block-by-block walk over the odd multipliers of a range,
// the candidate counts and the summary.
#pragma once

#include "arith/batch/batch_residue.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/confirm_divisor.hpp"
#include "candidate/prp_test.hpp"
#include "driver/command_line.hpp"
#include "sieve/block_sieve.hpp"
#include "sieve/deep_sieve.hpp"
#include "sieve/sieve_primes.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace sorvek {

// All working state of a run, made once by main: the prime table (1 MiB),
// the bitmap (32 KiB), the base powers, the residues of the candidates
// under test (one at a time, or a group of batch_lanes on the batched path)
// and the deep sieve, whose plan run_search sets and which is off until then.
struct search_state {
  sieve_table sieve_primes;
  sieve_bitmap_words sieve_bitmap;
  base_powers powers;
  std::array<candidate_residues, batch_lanes> candidates;
  deep_sieve deep;
};

// The code that tests candidates: the scalar Montgomery kernel, and whether
// the probable-prime tests and the screen's squaring chains run in the
// four AVX2 lanes. Every path gives the same counts, lines and order.
struct search_path {
  mont_kernel kernel;
  bool batched;
};

// The fastest path this CPU and operating system run, and every path they
// run (portable first), for the tests.
search_path fastest_search_path();
std::vector<search_path> search_paths_of_this_cpu();

struct search_counts {
  std::uint64_t total;            // odd multipliers from k0' to k1'
  std::uint64_t sieve_survivors;  // k whose sieve bit was set
  std::uint64_t prp_count;        // k whose N passed the base-2 test
  factor_tally factors;           // result lines printed, and those not recorded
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
// the block that starts at range.k0, and the base powers those of the range.
// path must be one the CPU runs. With state.deep's plan enabled, a survivor
// that the deep sieve rules out counts as removed by the PRP test untested;
// the counts are the same either way.
search_counts search_blocks(search_state& state, const search_range& range, search_path path);

// The whole search after the start-up report: starts the progress clock,
// plans the deep sieve for the range's length, runs search_blocks on the
// fastest path of the CPU and prints the summary. Returns the counts, so that main can tell whether every factor
// found reached factors.txt.
search_counts run_search(search_state& state, const search_range& range);

// The four summary lines, after a newline that ends a progress line.
void print_summary(const search_counts& counts);

}  // namespace sorvek
