// prp_test: µs per base-2 Fermat test 2^(N-1) mod N = 1 of the 640-bit and
// the 700-bit candidate, by sorvek with each kernel of the multiplication,
// by the Fermat stage of each arithmetic path on a full group of its lanes
// (the candidate and the odd k after it), and, as the baseline, by GMP's
// mpz_powm.
//
// Both sides do the whole test of one candidate. sorvek's time includes
// building N, the one division into Montgomery form and the way back out;
// only prepare_base_powers, which a run does once, is left outside, as in
// the search. GMP gets N and N-1 made once outside the timed loop. The two
// tests of a candidate are registered one after the other, so that they run
// close together in time on a machine whose load drifts.
#include "bench_candidates.hpp"

#include "candidate/base_powers.hpp"
#include "candidate/path_stages.hpp"
#include "candidate/prp_test.hpp"

#include <benchmark/benchmark.h>

namespace sorvek {

namespace {

template <modulus_shape shape, mont_kernel kernel>
void bm_prp_test(benchmark::State& state) {
  if (kernel == mont_kernel::mulx_adx && !cpu_has_mulx_adx()) {
    state.SkipWithError("this CPU lacks BMI2 or ADX");
    return;
  }
  const bench_candidate& candidate = bench_candidate_for(shape);
  base_powers powers;
  prepare_base_powers(powers, candidate.k, candidate.n);
  candidate_residues c;
  for (auto _ : state) {
    bool prp = prp_test<shape, kernel>(c, powers, candidate.k, candidate.n);
    benchmark::DoNotOptimize(prp);
    // The residues left in c count as read and the inputs as changed, so no
    // test can be merged with the next one even if prp_test were inlined.
    benchmark::ClobberMemory();
  }
}

template <modulus_shape shape>
void bm_gmp_fermat(benchmark::State& state) {
  const bench_candidate& candidate = bench_candidate_for(shape);
  mpz_t N, e, two, r;
  mpz_inits(N, e, two, r, nullptr);
  set_candidate(N, candidate.k, candidate.n);
  mpz_sub_ui(e, N, 1);
  mpz_set_ui(two, 2);
  for (auto _ : state) {
    mpz_powm(r, two, e, N);
    bool prp = mpz_cmp_ui(r, 1) == 0;
    benchmark::DoNotOptimize(prp);
  }
  mpz_clears(N, e, two, r, nullptr);
}

template <modulus_shape shape, path_kernels use>
void time_prp_test_group(benchmark::State& state, const bench_candidate& candidate) {
  base_powers powers;
  prepare_base_powers(powers, candidate.k, candidate.n);
  std::array<std::uint64_t, max_prp_lanes> k;
  for (int lane = 0; lane < max_prp_lanes; ++lane) k[lane] = candidate.k + 2 * lane;
  std::array<candidate_residues, max_prp_lanes> c;
  // The candidate is prime; a group that did not pass it would time
  // something else.
  if (!prp_test_group<shape, use>(c.data(), powers, k.data(), use.prp_lanes, candidate.n)[0]) {
    bench_fail("a path's Fermat stage rejects the prime candidate");
  }
  for (auto _ : state) {
    auto passed = prp_test_group<shape, use>(c.data(), powers, k.data(), use.prp_lanes, candidate.n);
    benchmark::DoNotOptimize(passed);
    benchmark::ClobberMemory();
  }
  state.counters["per_candidate"] = benchmark::Counter(
      use.prp_lanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bm_prp_test_group(benchmark::State& state, modulus_shape shape, const arith_path* path) {
  if (!path_runs_here(*path)) {
    state.SkipWithError("this CPU or its operating system cannot run the path");
    return;
  }
  const bench_candidate& candidate = bench_candidate_for(shape);
  with_path_kernels(*path, [&]<path_kernels use>() {
    if (shape == modulus_shape::one_limb) {
      time_prp_test_group<modulus_shape::one_limb, use>(state, candidate);
    } else {
      time_prp_test_group<modulus_shape::two_limb, use>(state, candidate);
    }
  });
}

BENCHMARK(bm_prp_test<modulus_shape::two_limb, mont_kernel::portable>)
    ->Name(bench_name(prp_test_family, modulus_shape::two_limb))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_prp_test<modulus_shape::two_limb, mont_kernel::mulx_adx>)
    ->Name(bench_name(prp_test_adx_family, modulus_shape::two_limb))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_gmp_fermat<modulus_shape::two_limb>)
    ->Name(bench_name(gmp_fermat_family, modulus_shape::two_limb))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_prp_test<modulus_shape::one_limb, mont_kernel::portable>)
    ->Name(bench_name(prp_test_family, modulus_shape::one_limb))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_prp_test<modulus_shape::one_limb, mont_kernel::mulx_adx>)
    ->Name(bench_name(prp_test_adx_family, modulus_shape::one_limb))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_gmp_fermat<modulus_shape::one_limb>)
    ->Name(bench_name(gmp_fermat_family, modulus_shape::one_limb))
    ->Unit(benchmark::kMicrosecond);

const bool registered = [] {
  for (const modulus_shape shape : bench_shapes) {
    for (const arith_path& path : arith_paths) {
      benchmark::RegisterBenchmark(bench_name(prp_test_group_family(path).c_str(), shape).c_str(),
                                   bm_prp_test_group, shape, &path)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace

}  // namespace sorvek
