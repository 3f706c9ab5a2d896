// sorvek-any's search: the walk over a range's blocks (block_walk.hpp) with
// each survivor tested in the band that holds it. With k < 2^64 a range
// touches one band or two neighbours: the lower band's candidates then have
// the one-limb shape, the upper band's the two-limb one, and the survivors
// still come in increasing k, the lower band's first.
#pragma once

#include "arith/arith_path.hpp"
#include "driver/command_line.hpp"
#include "driver/search_loop.hpp"

#include <gmp.h>

#include <cstdint>
#include <vector>

namespace sorvek {

// The bands of an accepted range: lower holds k0'*2^n+1, upper k1'*2^n+1,
// and first_upper_k is the least odd k of upper (k1' + 2 when the bands are
// one). For the empty range of an even k0 = k1 both are the band of k0',
// or of k1' when k0'*2^n+1 reaches 2^2048.
struct range_bands {
  int lower;
  int upper;
  std::uint64_t first_upper_k;
};
range_bands bands_of(const search_range& range);

// The whole search of an accepted range of sorvek-any after the start-up
// lines, on path's kernels: as run_search, with the sieve table holding the
// positions for the block at range.k0 and no checkpoint. The CPU must run
// the path.
search_counts run_band_search(block_walk_state& state, const search_range& range,
                              const arith_path& path);

// The walk of run_band_search alone, as search_blocks is sorvek's: no
// progress clock, deep-sieve plan or summary.
search_counts band_search_blocks(block_walk_state& state, const search_range& range,
                                 const arith_path& path);

// What path computes in the self-check of the bands that an accepted range
// uses, at its n (band_self_check_limbs): each band's shape there, on the
// path's kernels. Nothing for the empty range. The CPU must run the path.
std::vector<mp_limb_t> band_self_check_results(const arith_path& path,
                                               const search_range& range);

}  // namespace sorvek
