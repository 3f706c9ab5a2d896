// sorvek-any's search: the walk over a range's blocks (block_walk.hpp) with
// each survivor tested in the band that holds it. With k < 2^64 a range
// touches one band or two neighbours: the lower band's candidates then have
// the one-limb shape, the upper band's the two-limb one, and the survivors
// still come in increasing k, the lower band's first.
#pragma once

#include "arith/arith_path.hpp"
#include "driver/command_line.hpp"
#include "driver/search_loop.hpp"

#include <cstdint>
#include <vector>

#include <gmp.h>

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

// Whether sorvek-any has the path for its bands: the portable one, and the
// IFMA engine's (avx512-ifma), whose kernels are built for every band.
bool any_has_path(const arith_path& path);

// The start-up self-check of the bands of a range on path, one that
// sorvek-any has: for each band, its fixed candidates of every kernel
// shape (band_check_results), as one vector of limbs.
std::vector<mp_limb_t> band_self_check_results(const arith_path& path, const range_bands& bands);

// Sieves and tests every block of the range on path, one that sorvek-any
// has and this CPU runs, as search_blocks does for sorvek: the sieve table
// must hold the positions for the block at range.k0, the deep sieve is used
// as state.deep's plan has it, and nothing is printed but result lines.
search_counts search_band_blocks(block_walk_state& state, const search_range& range,
                                 const arith_path& path);

// The whole search of an accepted range of sorvek-any after the start-up
// lines: as run_search on path (one that sorvek-any has and this CPU
// runs), with the sieve table holding the positions for the block at
// range.k0 and no checkpoint.
search_counts run_band_search(block_walk_state& state, const search_range& range,
                              const arith_path& path);

}  // namespace sorvek
