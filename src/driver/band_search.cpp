// run_band_search: one walk over the range, each survivor handed to the
// tests of its band, the bands' tests made once per run.
#include "driver/band_search.hpp"

#include "arith/arith_path.hpp"
#include "arith/band/band.hpp"
#include "config.hpp"
#include "candidate/band_candidate.hpp"
#include "debug_assert.hpp"
#include "driver/block_walk.hpp"

#include <array>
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
using self_check_fn = std::vector<mp_limb_t> (*)(std::uint32_t);

// A band's entry points on one kernel.
struct band_entry {
  tests_maker make_tests;
  self_check_fn self_check;
};

// The entries of band L at index L - least_limbs.
template <mont_kernel kernel, int... i>
constexpr auto entries_of(std::integer_sequence<int, i...>) {
  return std::array<band_entry, sizeof...(i)>{
      band_entry{&make_band_tests<band::least_limbs + i, kernel>,
                 &band_self_check_limbs<band::least_limbs + i, kernel>}...};
}
template <mont_kernel kernel>
constexpr auto band_entries = entries_of<kernel>(
    std::make_integer_sequence<int, band::greatest_limbs - band::least_limbs + 1>{});

// Band L's entry on the path's scalar kernel.
const band_entry& entry_of(const arith_path& path, int L) {
  return with_path_kernels(path, [L]<path_kernels use>() -> const band_entry& {
    return band_entries<use.kernel>[L - band::least_limbs];
  });
}

// The survivors of a block, each tested in its band as it comes.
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
    const survivor_outcome outcome = (k < first_upper_k_ ? lower_ : upper_)->test(k);
    if (!outcome.probable_prime) return;
    ++counts_.prp_count;
    counts_.factors += outcome.factors;
  }

  void end_block() {}

 private:
  search_counts& counts_;
  band_tests* lower_;
  band_tests* upper_;
  std::uint64_t first_upper_k_;
};

}  // namespace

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

search_counts run_band_search(block_walk_state& state, const search_range& range,
                              const arith_path& path) {
  return run_walk(state, range, path, [&] { return band_search_blocks(state, range, path); });
}

std::vector<mp_limb_t> band_self_check_results(const arith_path& path,
                                               const search_range& range) {
  if (range.k1 < range.k0) return {};
  const range_bands bands = bands_of(range);
  std::vector<mp_limb_t> out = entry_of(path, bands.lower).self_check(range.n);
  if (bands.upper != bands.lower) {
    const std::vector<mp_limb_t> upper = entry_of(path, bands.upper).self_check(range.n);
    out.insert(out.end(), upper.begin(), upper.end());
  }
  return out;
}

}  // namespace sorvek
