// run_band_search: one walk over the range, each survivor handed to the
// tests of its band, the bands' tests made once per run.
#include "driver/band_search.hpp"

#include "arith/arith_path.hpp"
#include "arith/band/band.hpp"
#include "arith/batch/lane_engine.hpp"
#include "config.hpp"
#include "candidate/band_candidate.hpp"
#include "debug_assert.hpp"
#include "driver/block_walk.hpp"

#include <algorithm>
#include <array>
#include <vector>
#include <memory>
#include <utility>

namespace sorvek {

static_assert(band::bits_of_band(band::least_limbs) - band::limb_bits == any_low_bits &&
                  band::bits_of_band(band::greatest_limbs) == any_high_bits,
              "sorvek-any's limits are the bands' of 2 to 32 limbs");

// A sieve prime that divides N proves N composite only when it is not N
// itself. The fixed sieve's primes are below 2^21 and the deep sieve's
// below deep_max_bound, while every N here exceeds 2^64: no prime N is
// ever sieved out, for any n from 1 to 2047.
static_assert(largest_sieve_prime < (std::uint64_t{1} << 21) &&
              deep_max_bound < (std::uint64_t{1} << 63) && any_low_bits >= 64);

namespace {

using tests_maker = std::unique_ptr<band_tests> (*)(std::uint64_t, std::uint32_t);
using check_fn = std::vector<mp_limb_t> (*)(std::uint32_t);
constexpr int band_count = band::greatest_limbs - band::least_limbs + 1;

// What a path runs a band with: its tests and its self-check at n.
struct band_entry {
  tests_maker make_tests;
  check_fn check;
};

// Band L's self-check at n with the scalar kernel and the lane engine E
// (void: the portable lanes' side).
template <int L, mont_kernel kernel, class E>
std::vector<mp_limb_t> band_check(std::uint32_t n) {
  std::vector<mp_limb_t> out = band_self_check_limbs<L, kernel>(n);
  const std::vector<mp_limb_t> lanes = band_check_results<L, E>();
  out.insert(out.end(), lanes.begin(), lanes.end());
  return out;
}

// The entries of bands L = least_limbs + i on a scalar kernel, one
// survivor at a time.
template <mont_kernel kernel, int... i>
constexpr auto scalar_entries(std::integer_sequence<int, i...>) {
  return std::array<band_entry, sizeof...(i)>{
      band_entry{&make_band_tests<band::least_limbs + i, kernel>,
                 &band_check<band::least_limbs + i, kernel, void>}...};
}
constexpr auto portable_bands =
    scalar_entries<mont_kernel::portable>(std::make_integer_sequence<int, band_count>{});

#if defined(__x86_64__)
constexpr auto mulx_adx_bands =
    scalar_entries<mont_kernel::mulx_adx>(std::make_integer_sequence<int, band_count>{});

// On the IFMA engine, whose row has the mulx/adx scalar kernel.
template <int L>
using band_ifma =
    lane_engine<batch_engine::avx512_ifma, lane_ops::intrinsics, band_lanes_for(L), L>;
template <int... i>
constexpr auto ifma_entries(std::integer_sequence<int, i...>) {
  return std::array<band_entry, sizeof...(i)>{band_entry{
      &make_band_lane_tests<band::least_limbs + i, band_ifma<band::least_limbs + i>,
                            scalar_kernel_of(batch_engine::avx512_ifma)>,
      &band_check<band::least_limbs + i, scalar_kernel_of(batch_engine::avx512_ifma),
                  band_ifma<band::least_limbs + i>>}...};
}
constexpr auto ifma_bands = ifma_entries(std::make_integer_sequence<int, band_count>{});

// On the FMA engine, whose row has the portable scalar kernel.
template <int L>
using band_fma =
    lane_engine<batch_engine::avx2_fma, lane_ops::intrinsics, fma_band_lanes_for(L), L>;
template <int... i>
constexpr auto fma_entries(std::integer_sequence<int, i...>) {
  return std::array<band_entry, sizeof...(i)>{band_entry{
      &make_band_lane_tests<band::least_limbs + i, band_fma<band::least_limbs + i>,
                            scalar_kernel_of(batch_engine::avx2_fma)>,
      &band_check<band::least_limbs + i, scalar_kernel_of(batch_engine::avx2_fma),
                  band_fma<band::least_limbs + i>>}...};
}
constexpr auto fma_bands = fma_entries(std::make_integer_sequence<int, band_count>{});
#endif

// Band L's entry on path, which must be one sorvek-any has.
const band_entry& entry_of(const arith_path& path, int L) {
  ASSERT(any_has_path(path));
  ASSERT(L >= band::least_limbs && L <= band::greatest_limbs);
  const int i = L - band::least_limbs;
#if defined(__x86_64__)
  if (path.use.engine == batch_engine::avx512_ifma) return ifma_bands[i];
  if (path.use.engine == batch_engine::avx2_fma) return fma_bands[i];
  if (path.use.kernel == mont_kernel::mulx_adx) return mulx_adx_bands[i];
#endif
  return portable_bands[i];
}

// The survivors of a block, each tested in its band as it comes; the lower
// band's waiting survivors are tested before the first of the upper's, so
// the result lines stay in increasing k.
class band_block_tests {
 public:
  // lower and upper may be null only for the empty range, which the walk
  // leaves before its first survivor.
  band_block_tests(search_counts& counts, band_tests* lower, band_tests* upper,
                   std::uint64_t first_upper_k)
      : counts_(counts), lower_(lower), upper_(upper), first_upper_k_(first_upper_k) {}

  // A survivor that needs no test counts as removed by the Fermat test.
  void add_survivor(std::uint64_t k, bool needs_test) {
    ++counts_.sieve_survivors;
    if (!needs_test) return;
    if (k < first_upper_k_) {
      lower_->add_survivor(k, tally_);
    } else {
      if (lower_ != upper_ && !lower_finished_) {
        lower_->finish(tally_);
        lower_finished_ = true;
      }
      upper_->add_survivor(k, tally_);
    }
  }

  // A block's factors are all out before its progress line.
  void end_block() {
    if (lower_ != nullptr) lower_->finish(tally_);
    if (upper_ != nullptr && upper_ != lower_) upper_->finish(tally_);
    counts_.prp_count += tally_.prp_count;
    counts_.factors += tally_.factors;
    tally_ = {};
  }

 private:
  search_counts& counts_;
  band_tests* lower_;
  band_tests* upper_;
  std::uint64_t first_upper_k_;
  bool lower_finished_ = false;
  band_tally tally_;
};

}  // namespace

bool any_has_path(const arith_path&) { return true; }

std::vector<mp_limb_t> band_self_check_results(const arith_path& path, const search_range& range) {
  if (range.k1 < range.k0) return {};
  const range_bands bands = bands_of(range);
  std::vector<mp_limb_t> out = entry_of(path, bands.lower).check(range.n);
  if (bands.upper != bands.lower) {
    const std::vector<mp_limb_t> upper = entry_of(path, bands.upper).check(range.n);
    out.insert(out.end(), upper.begin(), upper.end());
  }
  return out;
}

range_bands bands_of(const search_range& range) {
  if (range.k1 < range.k0) {
    const int band = band::band_of(range.k0, range.n);
    const int only = band != 0 ? band : band::band_of(range.k1, range.n);
    return {only, only, range.k1 + 2};
  }
  const int lower = band::band_of(range.k0, range.n);
  const int upper = band::band_of(range.k1, range.n);
  ASSERT(lower != 0 && (upper == lower || upper == lower + 1));
  if (upper == lower) return {lower, upper, range.k1 + 2};
  // The range crosses into upper with k*2^n in upper's two limbs.
  return {lower, upper, band::least_k(upper, range.n)};
}

search_counts band_search_blocks(block_walk_state& state, const search_range& range,
                                 const arith_path& path) {
  if (range.k1 < range.k0) {
    return walk_blocks<band_block_tests>(state, range, nullptr, nullptr, range.k0);
  }
  const range_bands bands = bands_of(range);
  const auto maker = [&](int L) { return entry_of(path, L).make_tests; };
  // Each band's powers start from its own first candidate.
  const std::unique_ptr<band_tests> lower = maker(bands.lower)(range.k0, range.n);
  const std::unique_ptr<band_tests> upper =
      bands.upper == bands.lower ? nullptr : maker(bands.upper)(bands.first_upper_k, range.n);
  return walk_blocks<band_block_tests>(state, range, lower.get(),
                                       upper ? upper.get() : lower.get(), bands.first_upper_k);
}

double range_search_cost_scale(const search_range& range, std::uint64_t first_k,
                              const arith_path& path) {
  const range_bands bands = bands_of(range);
  const double lower = band_search_cost_scale(path.deep.costs, bands.lower, range.n);
  if (bands.upper == bands.lower || range.k1 < first_k) return lower;
  // Weighted by the candidates left in each band: the plan weighs a
  // segment's setups against the search time of its candidates, and
  // across the run that time is the sum of each band's, so the mean cost
  // is what makes the share come out as planned. The costlier band alone
  // would give a B too large for the lower band's part of the range.
  const double upper = band_search_cost_scale(path.deep.costs, bands.upper, range.n);
  const std::uint64_t split = std::max(bands.first_upper_k, first_k);
  const double in_lower = static_cast<double>((split - first_k) / 2);
  const double in_upper = static_cast<double>((range.k1 - split) / 2 + 1);
  return (lower * in_lower + upper * in_upper) / (in_lower + in_upper);
}

search_counts run_band_search(block_walk_state& state, const search_range& range,
                              const arith_path& path) {
  return run_walk(state, range, path, [&] { return band_search_blocks(state, range, path); },
                  range_search_cost_scale(range, first_searched_k(state, range), path));
}

}  // namespace sorvek
