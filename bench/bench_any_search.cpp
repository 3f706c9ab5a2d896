// sorvek-any's whole search, candidates per second, over one range in each
// band of any_bench_band_bits: its walk (band_search_blocks) on every path
// sorvek-any has, and as the yardstick the same candidates searched the
// plain way with GMP (plain_gmp_search), in the same run.
//
// Each range is k*2^n+1 with n = B-50 and k from 2^30+1, so N has B-19
// bits: the one-limb shape of band B, where the speed goals apply. Up to
// 512 bits a range is one whole sieve block, so that the sieve costs what
// it costs a long search; a block's sieve is the same whatever share of it
// a range reads. Wider bands get fewer k, so that one iteration stays near
// a second, and the sieve's share of their run is small. The first
// run of each range checks that it holds no factor (a run would append to
// factors.txt) and each run that both sides count the same.
#include "bench_any_search.hpp"

#include "bench_candidates.hpp"
#include "config.hpp"
#include "driver/any_path_choice.hpp"
#include "driver/band_search.hpp"
#include "plain_gmp_search.hpp"
#include "sieve/sieve_primes.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace sorvek {

namespace {

search_range any_bench_range(int band_bits) {
  const std::uint64_t k0 = (std::uint64_t{1} << 30) + 1;
  const std::uint64_t count = band_bits <= 512 ? block_bits : band_bits <= 1024 ? 16384 : 4096;
  return {k0, k0 + 2 * (count - 1), static_cast<std::uint32_t>(band_bits - 50)};
}

struct prepared_any_search {
  search_range range;
  std::unique_ptr<block_walk_state> state = std::make_unique<block_walk_state>();
  std::unique_ptr<sieve_table> first_table = std::make_unique<sieve_table>();
  search_counts counts{};
};

prepared_any_search& prepared_any_search_for(int band_bits) {
  static std::map<int, std::unique_ptr<prepared_any_search>> prepared;
  auto& p = prepared[band_bits];
  if (!p) {
    p = std::make_unique<prepared_any_search>();
    p->range = any_bench_range(band_bits);
    build_sieve_primes(*p->first_table, p->range.k0, p->range.n);
    p->state->sieve_primes = *p->first_table;
    p->counts = band_search_blocks(*p->state, p->range, portable_path);
    if (p->counts.factors.reported != 0) bench_fail("an any_search range holds a factor");
  }
  return *p;
}

// path is nullptr for the plain GMP search.
void bm_any_search(benchmark::State& state, int band_bits, const arith_path* path) {
  if (path != nullptr && !path_runs_here(*path)) {
    state.SkipWithError("this CPU or its operating system cannot run the path");
    return;
  }
  prepared_any_search& p = prepared_any_search_for(band_bits);
  for (auto _ : state) {
    state.PauseTiming();
    p.state->sieve_primes = *p.first_table;
    state.ResumeTiming();
    const search_counts got = path == nullptr ? plain_gmp_search(*p.state, p.range)
                                              : band_search_blocks(*p.state, p.range, *path);
    if (got.prp_count != p.counts.prp_count || got.sieve_survivors != p.counts.sieve_survivors) {
      bench_fail("the two sides of the any_search benchmark count differently");
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * p.counts.total));
}

const bool registered = [] {
  for (const int bits : any_bench_band_bits) {
    for (const arith_path& path : arith_paths) {
      if (!any_has_path(path)) continue;
      benchmark::RegisterBenchmark(any_bench_name(any_search_family(path), bits).c_str(),
                                   bm_any_search, bits, &path)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(any_bench_name(any_plain_gmp_family, bits).c_str(),
                                 bm_any_search, bits, nullptr)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

}  // namespace sorvek
