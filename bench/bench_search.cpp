// The whole search, candidates per second, over a fixed range of each shape
// of modulus: sorvek's search loop on each arithmetic path, and as the yardstick
// the same search done the plain way with GMP (plain_gmp_search).
//
// Each range is 65536 odd k, a quarter of a sieve block, starting where
// small k no longer make factors likely, so that no run prints a result
// line or writes factors.txt; the first run of each side checks that and
// checks that both sides count the same.
#include "bench_search.hpp"

#include "bench_candidates.hpp"
#include "plain_gmp_search.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace sorvek {

namespace {

// N near 2^645 (two-limb) and near 2^690 (one-limb).
search_range bench_range(modulus_shape shape) {
  const std::uint64_t k0 = shape == modulus_shape::two_limb ? (std::uint64_t{1} << 45) + 1
                                                            : (std::uint64_t{1} << 30) + 1;
  const std::uint32_t n = shape == modulus_shape::two_limb ? 600 : 660;
  return {k0, k0 + 2 * (65536 - 1), n};
}

// The range's work state, with the sieve table for its first block built
// once, and the counts each side must reproduce.
struct prepared_search {
  search_range range;
  std::unique_ptr<search_state> state = std::make_unique<search_state>();
  std::unique_ptr<sieve_table> first_table = std::make_unique<sieve_table>();
  search_counts counts{};
};

prepared_search& prepared_search_for(modulus_shape shape) {
  static std::unique_ptr<prepared_search> prepared[2];
  auto& p = prepared[shape == modulus_shape::one_limb];
  if (!p) {
    p = std::make_unique<prepared_search>();
    p->range = bench_range(shape);
    prepare_base_powers(p->state->powers, p->range.k0, p->range.n);
    build_sieve_primes(*p->first_table, p->range.k0, p->range.n);
    p->state->sieve_primes = *p->first_table;
    p->counts = search_blocks(*p->state, p->range, portable_path);
    if (p->counts.factors.reported != 0) bench_fail("a whole-search range holds a factor");
  }
  return *p;
}

// path is nullptr for the plain GMP search.
void bm_whole_search(benchmark::State& state, modulus_shape shape, const arith_path* path) {
  if (path != nullptr && !path_runs_here(*path)) {
    state.SkipWithError("this CPU or its operating system cannot run the path");
    return;
  }
  prepared_search& p = prepared_search_for(shape);
  for (auto _ : state) {
    state.PauseTiming();
    p.state->sieve_primes = *p.first_table;
    state.ResumeTiming();
    const search_counts got = path == nullptr ? plain_gmp_search(*p.state, p.range)
                                              : search_blocks(*p.state, p.range, *path);
    if (got.prp_count != p.counts.prp_count || got.sieve_survivors != p.counts.sieve_survivors) {
      bench_fail("the two sides of the whole-search benchmark count differently");
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * p.counts.total));
}

const bool registered = [] {
  for (const modulus_shape shape : bench_shapes) {
    for (const arith_path& path : arith_paths) {
      benchmark::RegisterBenchmark(search_bench_name(whole_search_family(path), shape).c_str(),
                                   bm_whole_search, shape, &path)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(search_bench_name(plain_gmp_search_family, shape).c_str(),
                                 bm_whole_search, shape, nullptr)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

}  // namespace sorvek
