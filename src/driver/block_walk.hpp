// walk_blocks: the block-by-block walk over the odd multipliers of a range,
// whatever tests its survivors, and run_walk, the search around it. sorvek's
// search (search_loop.cpp) and sorvek-any's band by band (band_search.cpp)
// are both this walk, so sieving, the deep sieve, progress lines, the
// checkpoint and the counts are decided here once.
//
// A block's bits are read in increasing order, one k per bit, k stepping by
// 2; only set bits cost more than a bit test. The progress flag is polled
// once per block, so between reports the loop makes no system call.
#pragma once

#include "arith/arith_path.hpp"
#include "debug_assert.hpp"
#include "driver/checkpoint.hpp"
#include "driver/progress.hpp"
#include "driver/search_loop.hpp"
#include "driver/stop_signal.hpp"

#include <algorithm>
#include <utility>

namespace sorvek {

namespace walk_detail {

// A block boundary: k is the first multiplier not yet searched, and every
// factor of the blocks before it is recorded, so the checkpoint may hold k.
inline void report_progress_at(block_walk_state& state, const search_range& range, std::uint64_t k,
                        const search_counts& counts) {
  report_progress(k, range.k0, range.k1);
  if (state.checkpoint != nullptr) state.checkpoint->save(k, counts);
}

// What a deep-sieve pass needs to print a progress line due meanwhile: the
// boundary of the block it stands before.
struct deep_pass_progress {
  block_walk_state* state;
  const search_range* range;
  std::uint64_t k;
  const search_counts* counts;
};

// Goes on unless the run is being stopped.
inline bool report_progress_if_due(void* context) {
  const auto* p = static_cast<const deep_pass_progress*>(context);
  if (progress_due) report_progress_at(*p->state, *p->range, p->k, *p->counts);
  return stop_signal == 0 || p->state->checkpoint == nullptr;
}

// Runs the deep sieve over the segment that begins at the block of k, when
// one begins there, and sets segment_bit to the index in its segment of
// the block's first bit. false when the pass was abandoned for a stop.
inline bool enter_block(block_walk_state& state, const search_range& range, std::uint64_t k,
                 std::uint64_t block_index, const search_counts& counts,
                 std::uint64_t& segment_bit) {
  deep_sieve& deep = state.deep;
  segment_bit = 0;
  if (!deep.enabled()) return true;
  const std::uint64_t block_in_segment = block_index % deep.plan.segment_blocks;
  segment_bit = block_in_segment * block_bits;
  if (block_in_segment != 0) return true;
  const std::uint64_t remaining = (range.k1 - k) / 2 + 1;
  const std::uint64_t bits = std::min(remaining, deep.plan.segment_blocks * block_bits);
  deep_pass_progress progress{&state, &range, k, &counts};
  return sieve_deep_segment(deep, state.sieve_primes, k, bits, range.n, report_progress_if_due,
                            &progress);
}

}  // namespace walk_detail

// Sieves every block of the range and hands each survivor, in increasing k,
// to tests_type's add_survivor(k, needs_test), calling end_block() at the
// end of each block, before its progress line. tests_type is made once for
// the walk as tests_type(counts, args...), counts being the walk's, which
// it adds its Fermat and screen results to. The sieve table must hold the
// positions for the block that starts at the first k searched (as
// search_blocks requires); with a checkpoint the walk saves and stops as
// search_blocks describes.
template <class tests_type, class... tests_args>
search_counts walk_blocks(block_walk_state& state, const search_range& range,
                          tests_args&&... args) {
  search_counts counts{};
  if (range.k1 < range.k0) return counts;  // an even k0 = k1: nothing to search
  counts.total = (range.k1 - range.k0) / 2 + 1;

  std::uint64_t k = first_searched_k(state, range);
  run_checkpoint* checkpoint = state.checkpoint;
  if (checkpoint != nullptr) counts += checkpoint->start_counts();
  ASSERT(k <= range.k1 && (k - range.k0) % block_k_span == 0);
  tests_type tests(counts, std::forward<tests_args>(args)...);
  const bool deep = state.deep.enabled();
  for (std::uint64_t block_index = 0;; ++block_index) {
    // Blocks are counted from the first one searched, where the deep
    // sieve's first segment begins.
    std::uint64_t segment_bit = 0;
    const bool stopping = checkpoint != nullptr && stop_signal != 0;
    if (stopping || !walk_detail::enter_block(state, range, k, block_index, counts, segment_bit)) {
      checkpoint->stop(k, counts);
      return counts;
    }
    sieve_block(state.sieve_bitmap, state.sieve_primes);
    const std::uint64_t block_k0 = k;
    const std::uint32_t limit = block_bits_to_read(k, range.k1);
    for (std::uint32_t i = 0; i < limit; ++i, k += 2) {
      if (!bit_is_set(state.sieve_bitmap, i)) continue;
      // A survivor that the deep sieve rules out would fail its Fermat test.
      tests.add_survivor(k, !deep || state.deep.needs_full_test(segment_bit + i));
    }
    tests.end_block();
    const bool last_block = range.k1 - block_k0 < block_k_span;
    // After the last block k is k1' + 2, which wraps to 1 when k1' = 2^64-1;
    // a line showing that k would be wrong, so it is left out.
    const bool k_wrapped = last_block && k < range.k1;
    if (progress_due && !k_wrapped) {
      if (last_block) {
        report_progress(k, range.k0, range.k1);  // the search has ended: nothing to save
      } else {
        walk_detail::report_progress_at(state, range, k, counts);
      }
    }
    if (last_block) return counts;
  }
}


// The whole search after the start-up report: starts the progress clock,
// plans the deep sieve for the length left to search and the costs of
// path, its search cost per candidate scaled by search_cost_scale
// (plan_deep_sieve), runs walk (which returns the counts of walk_blocks)
// and prints the summary, unless the search was stopped. Returns the
// counts, so that main can tell whether every factor found reached
// factors.txt.
template <class walk_fn>
search_counts run_walk(block_walk_state& state, const search_range& range,
                       const arith_path& path, walk_fn walk, double search_cost_scale = 1) {
  // The first call prints nothing: it starts the clock and arms the alarm.
  // The counts do not depend on the deep sieve's plan (deep_sieve.hpp), so
  // a resumed search plans for the length it has left.
  const std::uint64_t first_k = first_searched_k(state, range);
  report_progress(first_k, range.k0, range.k1);
  if (range.k1 >= first_k) {
    fit_deep_sieve(state.deep, (range.k1 - first_k) / 2 + 1, path, search_cost_scale);
  }
  const search_counts counts = walk();
  if (state.checkpoint == nullptr || !state.checkpoint->stopped()) print_summary(counts);
  return counts;
}

}  // namespace sorvek
