// The search loop. A block's bits are read in increasing order, one k per
// bit, k stepping by 2; only set bits cost more than a bit test. The
// progress flag is polled once per block, so between reports the loop makes
// no system call.
#include "driver/search_loop.hpp"

#include "candidate/pair_screen.hpp"
#include "driver/progress.hpp"

#include <algorithm>
#include <cstdio>

namespace sorvek {

namespace {

template <modulus_shape shape, mont_kernel kernel>
search_counts search_blocks_of_shape(search_state& state, const search_range& range) {
  search_counts counts{};
  if (range.k1 < range.k0) return counts;  // an even k0 = k1: nothing to search
  counts.total = (range.k1 - range.k0) / 2 + 1;

  std::uint64_t k = range.k0;
  for (;;) {
    sieve_block(state.sieve_bitmap, state.sieve_primes);
    // Counting what remains keeps k from running past k1', which matters
    // when k1' is 2^64-1 and k + 2 would wrap.
    const std::uint64_t remaining = (range.k1 - k) / 2 + 1;
    const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(block_bits, remaining));
    for (std::uint32_t i = 0; i < limit; ++i, k += 2) {
      if (!bit_is_set(state.sieve_bitmap, i)) continue;
      ++counts.sieve_survivors;
      if (prp_test<shape, kernel>(state.candidate, state.powers, k, range.n)) {
        ++counts.prp_count;
        counts.factors += pair_screen<shape, kernel>(state.candidate, state.powers, k, range.n);
      }
    }
    const bool last_block = limit == remaining;
    // After the last block k is k1' + 2, which wraps to 1 when k1' = 2^64-1;
    // a line showing that k would be wrong, so it is left out.
    const bool k_wrapped = last_block && k < range.k1;
    if (progress_due && !k_wrapped) report_progress(k, range.k0, range.k1);
    if (last_block) return counts;
  }
}

double percent_of(std::uint64_t count, std::uint64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(count) * 100 / static_cast<double>(total);
}

}  // namespace

search_counts search_blocks(search_state& state, const search_range& range,
                            mont_kernel kernel) {
  // The one place where the run's shape and kernel are chosen.
  const bool one_limb = shape_for(range.n) == modulus_shape::one_limb;
  if (kernel == mont_kernel::mulx_adx) {
    return one_limb
               ? search_blocks_of_shape<modulus_shape::one_limb, mont_kernel::mulx_adx>(state, range)
               : search_blocks_of_shape<modulus_shape::two_limb, mont_kernel::mulx_adx>(state, range);
  }
  return one_limb
             ? search_blocks_of_shape<modulus_shape::one_limb, mont_kernel::portable>(state, range)
             : search_blocks_of_shape<modulus_shape::two_limb, mont_kernel::portable>(state, range);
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
  const search_counts counts = search_blocks(state, range, fastest_mont_kernel());
  print_summary(counts);
  return counts;
}

}  // namespace sorvek
