// sorvek's search: the walk over the blocks (block_walk.hpp) with the
// survivors tested on the run's path, grouped as its engine takes them.
#include "driver/search_loop.hpp"

#include "candidate/path_stages.hpp"
#include "driver/block_walk.hpp"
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
  block_tests(search_counts& counts, search_state& state, const search_range& range)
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

template <modulus_shape shape, path_kernels use>
search_counts search_blocks_of_shape(search_state& state, const search_range& range) {
  return walk_blocks<block_tests<shape, use>>(state, range, state, range);
}

}  // namespace

std::uint64_t first_searched_k(const block_walk_state& state, const search_range& range) {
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
  return run_walk(state, range, path, [&] { return search_blocks(state, range, path); });
}

}  // namespace sorvek
