// The candidate tests of one arithmetic path: the Fermat tests of a group of
// sieve survivors, and the pair screen's residues of a group of probable
// primes, each on the path's engine. The search loop and the start-up
// self-check both run them, instantiated for a path by with_path_kernels.
#pragma once

#include "arith/arith_path.hpp"
#include "candidate/pair_screen.hpp"
#include "candidate/prp_lanes.hpp"
#include "candidate/prp_test.hpp"
#include "candidate/screen_chains_lanes.hpp"
#include "debug_assert.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace sorvek {

// For i < count: whether k[i]*2^n+1 passes the base-2 Fermat test, leaving
// N in c[i].N and 2^(2^n) in c[i].screen_residues[2] as prp_test does.
// 1 <= count <= use.prp_lanes <= max_prp_lanes; entries from count on are
// false. Without an engine the tests run one after another.
template <modulus_shape shape, path_kernels use>
std::array<bool, max_prp_lanes> prp_test_group(candidate_residues* c, const base_powers& powers,
                                               const std::uint64_t* k, int count,
                                               std::uint32_t n) {
  static_assert(use.prp_lanes <= max_prp_lanes);
  ASSERT(count >= 1 && count <= use.prp_lanes);
  std::array<bool, max_prp_lanes> passed{};
  if constexpr (use.engine == batch_engine::none) {
    for (int i = 0; i < count; ++i) passed[i] = prp_test<shape, use.kernel>(c[i], powers, k[i], n);
  } else {
    using engine = lane_engine<use.engine, lane_ops::intrinsics, use.prp_lanes>;
    const auto lanes = prp_test_lanes<engine>(c, powers, k, count, n);
    std::copy(lanes.begin(), lanes.end(), passed.begin());
  }
  return passed;
}

// The twelve residues of the pair screen for the probable primes
// k[i]*2^n+1, i < count, from c[i] as prp_test_group left it.
// 1 <= count <= use.screen_primes. Without an engine the chains run one
// after another.
template <modulus_shape shape, path_kernels use>
void compute_screen_residues_group(candidate_residues* c, const base_powers& powers,
                                   [[maybe_unused]] const std::uint64_t* k, int count,
                                   [[maybe_unused]] std::uint32_t n) {
  ASSERT(count >= 1 && count <= use.screen_primes);
  if constexpr (use.engine == batch_engine::none) {
    for (int i = 0; i < count; ++i) square_screen_chains<shape, use.kernel>(c[i], powers);
  } else {
    screen_chains_group<use.engine, lane_ops::intrinsics, use.screen_primes>(c, powers, k, count,
                                                                            n);
  }
  for (int i = 0; i < count; ++i) complete_screen_residues<shape, use.kernel>(c[i]);
}

}  // namespace sorvek
