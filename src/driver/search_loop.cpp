// The search loop. A block's bits are read in increasing order, one k per
// bit, k stepping by 2; only set bits cost more than a bit test. The
// progress flag is polled once per block, so between reports the loop makes
// no system call.
#include "driver/search_loop.hpp"

#include "candidate/pair_screen.hpp"
#include "candidate/prp_batch.hpp"
#include "driver/progress.hpp"

#include <algorithm>
#include <cstdio>

namespace sorvek {

namespace {

// The candidates of a block whose probable-prime tests run together, in
// increasing k.
struct candidate_group {
  std::array<std::uint64_t, batch_lanes> k;
  int size = 0;
};

// Tests a group at once, then counts and screens its probable primes in
// increasing k, so that counts, lines and their order are those of testing
// one k at a time.
template <modulus_shape shape, mont_kernel kernel>
void test_group(search_state& state, const search_range& range, candidate_group& group,
                search_counts& counts) {
  const std::array<bool, batch_lanes> passed =
      prp_test_batch(state.candidates.data(), state.powers, group.k.data(), group.size, range.n);
  for (int lane = 0; lane < group.size; ++lane) {
    if (!passed[lane]) continue;
    ++counts.prp_count;
    counts.factors += pair_screen<shape, kernel, true>(state.candidates[lane], state.powers,
                                                       group.k[lane], range.n);
  }
  group.size = 0;
}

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

template <modulus_shape shape, mont_kernel kernel, bool batched>
search_counts search_blocks_of_shape(search_state& state, const search_range& range) {
  search_counts counts{};
  if (range.k1 < range.k0) return counts;  // an even k0 = k1: nothing to search
  counts.total = (range.k1 - range.k0) / 2 + 1;

  candidate_group group;
  std::uint64_t k = range.k0;
  const bool deep = state.deep.enabled();
  for (std::uint64_t block_index = 0;; ++block_index) {
    const std::uint64_t segment_bit = enter_block(state, range, k, block_index);
    sieve_block(state.sieve_bitmap, state.sieve_primes);
    const std::uint64_t block_k0 = k;
    const std::uint32_t limit = block_bits_to_read(k, range.k1);
    for (std::uint32_t i = 0; i < limit; ++i, k += 2) {
      if (!bit_is_set(state.sieve_bitmap, i)) continue;
      ++counts.sieve_survivors;
      if (deep && !state.deep.needs_full_test(segment_bit + i)) continue;
      if constexpr (batched) {
        group.k[group.size++] = k;
        if (group.size == batch_lanes) test_group<shape, kernel>(state, range, group, counts);
      } else if (prp_test<shape, kernel>(state.candidates[0], state.powers, k, range.n)) {
        ++counts.prp_count;
        counts.factors += pair_screen<shape, kernel>(state.candidates[0], state.powers, k, range.n);
      }
    }
    // A group never spans blocks: a block's factors are all out before its
    // progress line.
    if (batched && group.size > 0) test_group<shape, kernel>(state, range, group, counts);
    const bool last_block = range.k1 - block_k0 < block_k_span;
    // After the last block k is k1' + 2, which wraps to 1 when k1' = 2^64-1;
    // a line showing that k would be wrong, so it is left out.
    const bool k_wrapped = last_block && k < range.k1;
    if (progress_due && !k_wrapped) report_progress(k, range.k0, range.k1);
    if (last_block) return counts;
  }
}

template <mont_kernel kernel, bool batched>
search_counts search_blocks_of_path(search_state& state, const search_range& range) {
  return shape_for(range.n) == modulus_shape::one_limb
             ? search_blocks_of_shape<modulus_shape::one_limb, kernel, batched>(state, range)
             : search_blocks_of_shape<modulus_shape::two_limb, kernel, batched>(state, range);
}

double percent_of(std::uint64_t count, std::uint64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(count) * 100 / static_cast<double>(total);
}

}  // namespace

search_path fastest_search_path() {
  return {fastest_mont_kernel(), cpu_has_avx2_fma()};
}

std::vector<search_path> search_paths_of_this_cpu() {
  std::vector<search_path> paths;
  for (const bool batched : {false, true}) {
    if (batched && !cpu_has_avx2_fma()) continue;
    paths.push_back({mont_kernel::portable, batched});
    if (cpu_has_mulx_adx()) paths.push_back({mont_kernel::mulx_adx, batched});
  }
  return paths;
}

search_counts search_blocks(search_state& state, const search_range& range, search_path path) {
  // The one place where the run's path and shape are chosen.
  if (path.kernel == mont_kernel::mulx_adx) {
    return path.batched ? search_blocks_of_path<mont_kernel::mulx_adx, true>(state, range)
                        : search_blocks_of_path<mont_kernel::mulx_adx, false>(state, range);
  }
  return path.batched ? search_blocks_of_path<mont_kernel::portable, true>(state, range)
                      : search_blocks_of_path<mont_kernel::portable, false>(state, range);
}

void print_summary(const search_counts& counts) {
  const std::uint64_t removed_by_sieve = counts.total - counts.sieve_survivors;
  const std::uint64_t removed_by_prp = counts.sieve_survivors - counts.prp_count;
  std::putchar('\n');
  std::printf("100.00%% total candidates (%lu).\n", counts.total);
  std::printf("%6.2f%% removed by sieve (%lu).\n", percent_of(removed_by_sieve, counts.total),
              removed_by_sieve);
  std::printf("%6.2f%% removed by PRP test (%lu).\n", percent_of(removed_by_prp, counts.total),
              removed_by_prp);
  std::printf("%6.2f%% tested (%lu).\n", percent_of(counts.prp_count, counts.total),
              counts.prp_count);
}

search_counts run_search(search_state& state, const search_range& range) {
  // The first call prints nothing: it starts the clock and arms the alarm.
  report_progress(range.k0, range.k0, range.k1);
  if (range.k1 >= range.k0) state.deep.plan = plan_deep_sieve((range.k1 - range.k0) / 2 + 1);
  const search_counts counts = search_blocks(state, range, fastest_search_path());
  print_summary(counts);
  return counts;
}

}  // namespace sorvek
