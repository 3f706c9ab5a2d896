// The search loop. A block's bits are read in increasing order, one k per
// bit, k stepping by 2; only set bits cost more than a bit test. The
// progress flag is polled once per block, so between reports the loop makes
// no system call.
#include "driver/search_loop.hpp"

#include "candidate/path_stages.hpp"
#include "driver/progress.hpp"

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

// What a deep-sieve pass needs to print a progress line due meanwhile: the
// k of the block it stands before.
struct deep_pass_progress {
  std::uint64_t k;
  const search_range* range;
};

void report_progress_if_due(void* context) {
  const auto* p = static_cast<const deep_pass_progress*>(context);
  if (progress_due) report_progress(p->k, p->range->k0, p->range->k1);
}

// Runs the deep sieve over the segment that begins at the block of k, when
// one begins there, and returns the index in its segment of the block's
// first bit.
std::uint64_t enter_block(search_state& state, const search_range& range, std::uint64_t k,
                          std::uint64_t block_index) {
  deep_sieve& deep = state.deep;
  if (!deep.enabled()) return 0;
  const std::uint64_t block_in_segment = block_index % deep.plan.segment_blocks;
  if (block_in_segment == 0) {
    const std::uint64_t remaining = (range.k1 - k) / 2 + 1;
    const std::uint64_t bits = std::min(remaining, deep.plan.segment_blocks * block_bits);
    deep_pass_progress progress{k, &range};
    sieve_deep_segment(deep, state.sieve_primes, k, bits, range.n, report_progress_if_due,
                       &progress);
  }
  return block_in_segment * block_bits;
}

template <modulus_shape shape, path_kernels use>
search_counts search_blocks_of_shape(search_state& state, const search_range& range) {
  search_counts counts{};
  if (range.k1 < range.k0) return counts;  // an even k0 = k1: nothing to search
  counts.total = (range.k1 - range.k0) / 2 + 1;

  block_tests<shape, use> tests(state, range, counts);
  std::uint64_t k = range.k0;
  const bool deep = state.deep.enabled();
  for (std::uint64_t block_index = 0;; ++block_index) {
    const std::uint64_t segment_bit = enter_block(state, range, k, block_index);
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
    if (progress_due && !k_wrapped) report_progress(k, range.k0, range.k1);
    if (last_block) return counts;
  }
}

}  // namespace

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
  report_progress(range.k0, range.k0, range.k1);
  if (range.k1 >= range.k0) fit_deep_sieve(state.deep, (range.k1 - range.k0) / 2 + 1);
  const search_counts counts = search_blocks(state, range, path);
  print_summary(counts);
  return counts;
}

}  // namespace sorvek
