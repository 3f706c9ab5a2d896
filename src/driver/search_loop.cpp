// The search loop. A block's bits are read in increasing order, one k per
// bit, k stepping by 2; only set bits cost more than a bit test. The
// progress flag is polled once per block, so between reports the loop makes
// no system call.
#include "driver/search_loop.hpp"

#include "candidate/path_stages.hpp"
#include "debug_assert.hpp"
#include "driver/checkpoint.hpp"
#include "driver/progress.hpp"
#include "driver/stop_signal.hpp"

#include <cstdio>

namespace sorvek {

namespace {

// The survivors of a block on their way through one path's tests. Survivors
// wait in a group until the path's Fermat lanes are full, probable primes
// until its screen takes as many as it runs together; the block's end runs
// whatever waits, so a group never spans blocks and a block's factors are
// all out before its progress line. Probable primes are screened, and
// their result lines printed, in increasing k: counts, lines and their order
// are those of testing one k at a time.
template <modulus_shape shape, path_kernels use>
class block_tests {
 public:
  block_tests(search_state& state, const search_range& range, search_counts& counts)
      : state_(state), n_(range.n), counts_(counts) {}

  // A survivor that needs no test counts as removed by the Fermat test.
  void add_survivor(std::uint64_t k, bool needs_test) {
    ++counts_.sieve_survivors;
    if (!needs_test) return;
    group_k_[group_size_++] = k;
    if (group_size_ == use.prp_lanes) test_group();
  }

  void end_block() {
    if (group_size_ > 0) test_group();
    if (screen_size_ > 0) screen(screened_.data(), screen_k_.data(), screen_size_);
  }

 private:
  void test_group() {
    const std::array<bool, max_prp_lanes> passed = prp_test_group<shape, use>(
        state_.candidates.data(), state_.powers, group_k_.data(), group_size_, n_);
    // The constant bound tells the compiler that lane stays in group_k_.
    for (int lane = 0; lane < use.prp_lanes && lane < group_size_; ++lane) {
      if (!passed[lane]) continue;
      ++counts_.prp_count;
      if constexpr (use.screen_primes == 1) {
        screen(&state_.candidates[lane], &group_k_[lane], 1);
      } else {
        // The next group reuses the lanes, so a waiting prime keeps a copy.
        screened_[screen_size_] = state_.candidates[lane];
        screen_k_[screen_size_++] = group_k_[lane];
        if (screen_size_ == use.screen_primes) {
          screen(screened_.data(), screen_k_.data(), screen_size_);
        }
      }
    }
    group_size_ = 0;
  }

  void screen(candidate_residues* c, const std::uint64_t* k, int count) {
    compute_screen_residues_group<shape, use>(c, state_.powers, k, count, n_);
    for (int i = 0; i < count; ++i) counts_.factors += confirm_equal_pairs(c[i], k[i], n_);
    screen_size_ = 0;
  }

  search_state& state_;
  std::uint32_t n_;
  search_counts& counts_;
  std::array<std::uint64_t, use.prp_lanes> group_k_;
  int group_size_ = 0;
  // Probable primes waiting for the screen: none where it takes one.
  std::array<candidate_residues, use.screen_primes == 1 ? 0 : use.screen_primes> screened_;
  std::array<std::uint64_t, use.screen_primes> screen_k_;
  int screen_size_ = 0;
};

// A block boundary: k is the first multiplier not yet searched, and every
// factor of the blocks before it is recorded, so the checkpoint may hold k.
void report_progress_at(search_state& state, const search_range& range, std::uint64_t k,
                        const search_counts& counts) {
  report_progress(k, range.k0, range.k1);
  if (state.checkpoint != nullptr) state.checkpoint->save(k, counts);
}

// What a deep-sieve pass needs to print a progress line due meanwhile: the
// boundary of the block it stands before.
struct deep_pass_progress {
  search_state* state;
  const search_range* range;
  std::uint64_t k;
  const search_counts* counts;
};

// Goes on unless the run is being stopped.
bool report_progress_if_due(void* context) {
  const auto* p = static_cast<const deep_pass_progress*>(context);
  if (progress_due) report_progress_at(*p->state, *p->range, p->k, *p->counts);
  return stop_signal == 0 || p->state->checkpoint == nullptr;
}

// Runs the deep sieve over the segment that begins at the block of k, when
// one begins there, and sets segment_bit to the index in its segment of
// the block's first bit. false when the pass was abandoned for a stop.
bool enter_block(search_state& state, const search_range& range, std::uint64_t k,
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

template <modulus_shape shape, path_kernels use>
search_counts search_blocks_of_shape(search_state& state, const search_range& range) {
  search_counts counts{};
  if (range.k1 < range.k0) return counts;  // an even k0 = k1: nothing to search
  counts.total = (range.k1 - range.k0) / 2 + 1;

  std::uint64_t k = first_searched_k(state, range);
  run_checkpoint* checkpoint = state.checkpoint;
  if (checkpoint != nullptr) counts += checkpoint->start_counts();
  ASSERT(k <= range.k1 && (k - range.k0) % block_k_span == 0);
  block_tests<shape, use> tests(state, range, counts);
  const bool deep = state.deep.enabled();
  for (std::uint64_t block_index = 0;; ++block_index) {
    // Blocks are counted from the first one searched, where the deep
    // sieve's first segment begins.
    std::uint64_t segment_bit = 0;
    const bool stopping = checkpoint != nullptr && stop_signal != 0;
    if (stopping || !enter_block(state, range, k, block_index, counts, segment_bit)) {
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
        report_progress_at(state, range, k, counts);
      }
    }
    if (last_block) return counts;
  }
}

}  // namespace

std::uint64_t first_searched_k(const search_state& state, const search_range& range) {
  return state.checkpoint != nullptr ? state.checkpoint->start_k() : range.k0;
}

template <path_kernels use>
search_counts search_blocks_with(search_state& state, const search_range& range) {
  return shape_for(range.n) == modulus_shape::one_limb
             ? search_blocks_of_shape<modulus_shape::one_limb, use>(state, range)
             : search_blocks_of_shape<modulus_shape::two_limb, use>(state, range);
}

template search_counts search_blocks_with<grouping_test_kernels>(search_state&,
                                                                 const search_range&);

search_counts search_blocks(search_state& state, const search_range& range,
                            const arith_path& path) {
  // The one place where the run's path and shape are chosen.
  return with_path_kernels(
      path, [&]<path_kernels use>() { return search_blocks_with<use>(state, range); });
}

search_counts run_search(search_state& state, const search_range& range,
                         const arith_path& path) {
  // The first call prints nothing: it starts the clock and arms the alarm.
  // The counts do not depend on the deep sieve's plan (deep_sieve.hpp), so
  // a resumed search plans for the length it has left.
  const std::uint64_t first_k = first_searched_k(state, range);
  report_progress(first_k, range.k0, range.k1);
  if (range.k1 >= first_k) fit_deep_sieve(state.deep, (range.k1 - first_k) / 2 + 1, path);
  const search_counts counts = search_blocks(state, range, path);
  if (state.checkpoint == nullptr || !state.checkpoint->stopped()) print_summary(counts);
  return counts;
}

}  // namespace sorvek
