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

// Whether sorvek-any has the path for its bands: every path of the table,
// the scalar ones (portable, mulx-adx) and both engines' (avx2-fma,
// avx512-ifma), whose kernels are built for every band.
bool any_has_path(const arith_path& path);

// What path computes in the start-up self-check of the bands that an
// accepted range uses: for each band, its scalar kernels' shape at the
// range's n (band_self_check_limbs) and its lanes' fixed candidates of
// every reduction shape (band_check_results), on the path's kernels, as
// one vector of limbs; a path passes when its vector is the portable
// path's. Nothing for the empty range. path must be one sorvek-any has
// and this CPU runs.
std::vector<mp_limb_t> band_self_check_results(const arith_path& path, const search_range& range);

// The search cost per candidate of the range's odd k from first_k on, on
// path, against the path's 704-bit figure: the bands' (config.hpp's
// band_search_cost_scale), weighted by the candidates in each where the
// range spans two. For the deep sieve's plan; the range must be accepted.
double range_search_cost_scale(const search_range& range, std::uint64_t first_k,
                              const arith_path& path);

// The walk of run_band_search alone, as search_blocks is sorvek's: no
// progress clock, deep-sieve plan or summary. The sieve table must hold
// the positions for the block at range.k0, the deep sieve is used as
// state.deep's plan has it, and nothing is printed but result lines.
search_counts band_search_blocks(block_walk_state& state, const search_range& range,
                                 const arith_path& path);

// The whole search of an accepted range of sorvek-any after the start-up
// lines: as run_search on path (one that sorvek-any has and this CPU
// runs), with the sieve table holding the positions for the block at
// range.k0 or the checkpoint's first k.
search_counts run_band_search(block_walk_state& state, const search_range& range,
                              const arith_path& path);

}  // namespace sorvek
