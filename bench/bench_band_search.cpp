// sorvek-any's whole search, candidates per second, in each band of
// band_search_bits, on each path it has, against the plain GMP search of
// the same candidates (plain_gmp_search): the same block sieve and its
// survivors, no deep sieve on either side.
//
// Each range starts at k = 2^45+1 with n = B - 50, so N has B - 4 bits,
// and holds fewer k as the band grows (the plain side's mpz_powm grows as
// B^2 to B^3): 65536 odd k up to 704 bits, 16384 to 1024, 4096 above.
// The first run of each band counts on the portable path; every run on
// either side must count the same survivors and probable primes.
#include "bench_band_search.hpp"

#include "bench_candidates.hpp"
#include "driver/band_search.hpp"
#include "plain_gmp_search.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace sorvek {

namespace {

search_range band_bench_range(int bits) {
  const std::uint64_t k0 = (std::uint64_t{1} << 45) + 1;
  const std::uint64_t count = bits <= 704 ? 65536 : bits <= 1024 ? 16384 : 4096;
  return {k0, k0 + 2 * (count - 1), static_cast<std::uint32_t>(bits - 50)};
}

struct prepared_band_search {
  search_range range;
  // search_state for the plain side, which needs nothing of it but the walk's.
  std::unique_ptr<search_state> state = std::make_unique<search_state>();
  std::unique_ptr<sieve_table> first_table = std::make_unique<sieve_table>();
  search_counts counts{};
};

prepared_band_search& prepared_band_search_for(int bits) {
  static std::map<int, std::unique_ptr<prepared_band_search>> prepared;
  auto& p = prepared[bits];
  if (!p) {
    p = std::make_unique<prepared_band_search>();
    p->range = band_bench_range(bits);
    build_sieve_primes(*p->first_table, p->range.k0, p->range.n);
    p->state->sieve_primes = *p->first_table;
    p->counts = search_band_blocks(*p->state, p->range, portable_path);
  }
  return *p;
}

// path is nullptr for the plain GMP search.
void bm_band_search(benchmark::State& state, int bits, const arith_path* path) {
  if (path != nullptr && !path_runs_here(*path)) {
    state.SkipWithError("this CPU or its operating system cannot run the path");
    return;
  }
  prepared_band_search& p = prepared_band_search_for(bits);
  for (auto _ : state) {
    state.PauseTiming();
    p.state->sieve_primes = *p.first_table;
    state.ResumeTiming();
    const search_counts got = path == nullptr ? plain_gmp_search(*p.state, p.range)
                                              : search_band_blocks(*p.state, p.range, *path);
    if (got.prp_count != p.counts.prp_count || got.sieve_survivors != p.counts.sieve_survivors) {
      bench_fail("the two sides of the band search benchmark count differently");
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * p.counts.total));
}

const bool registered = [] {
  for (const int bits : band_search_bits) {
    for (const arith_path& path : arith_paths) {
      if (!any_has_path(path)) continue;
      benchmark::RegisterBenchmark(band_search_bench_name(&path, bits).c_str(), bm_band_search,
                                   bits, &path)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(band_search_bench_name(nullptr, bits).c_str(), bm_band_search,
                                 bits, nullptr)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

}  // namespace sorvek
