// mont_sqr: ns per Montgomery squaring t = t*t*2^-704 mod N, for each shape
// and kernel, on the candidate of the shape it is written for. Timed like
// mont_mul (bench_mont_mul.cpp): a chain of in-place squarings from the same
// start, so that the figure is the latency of one call, and the two compare
// directly; the summary prints their ratio.
#include "arith/modulus.hpp"
#include "bench_candidates.hpp"

#include "arith/scalar/mont_sqr.hpp"

#include <benchmark/benchmark.h>

namespace sorvek {

namespace {

// The squarings of a search run in chains (mont_sqr_repeatedly), which work
// out N's constants once and, below 2^702, leave all but the last square
// below 2N. A chained benchmark's iteration is a chain of chain_length
// squares, and its per_square counter the time of one of them, to set
// beside a single call's.
constexpr std::uint32_t chain_length = 64;

// Stops the program unless chain_length squarings, one call at a time or as
// one chain, give the limbs of as many mont_mul(t, t), which
// bench_mont_mul.cpp checks against GMP.
template <modulus_shape shape, mont_kernel kernel, bool chained>
void check_squares(residue704 t, const residue704& N) {
  residue704 u = t;
  if constexpr (chained) {
    mont_sqr_repeatedly<shape, kernel>(t, chain_length, N);
  } else {
    for (std::uint32_t step = 0; step < chain_length; ++step) mont_sqr<shape, kernel>(t, t, N);
  }
  for (std::uint32_t step = 0; step < chain_length; ++step) mont_mul<shape, kernel>(u, u, u, N);
  if (t != u) bench_fail("mont_sqr disagrees with mont_mul(t, t)");
}

template <modulus_shape shape, mont_kernel kernel, bool chained = false>
void bm_mont_sqr(benchmark::State& state) {
  if (kernel == mont_kernel::mulx_adx && !cpu_has_mulx_adx()) {
    state.SkipWithError("this CPU lacks BMI2 or ADX");
    return;
  }
  const bench_candidate& candidate = bench_candidate_for(shape);
  const residue704 N = make_modulus(candidate.k, candidate.n);
  residue704 t = bench_start_residue(N);
  check_squares<shape, kernel, chained>(t, N);
  for (auto _ : state) {
    if constexpr (chained) {
      mont_sqr_repeatedly<shape, kernel>(t, chain_length, N);
    } else {
      mont_sqr<shape, kernel>(t, t, N);
    }
    // As for mont_mul: each square waits for the one before.
    benchmark::DoNotOptimize(t);
  }
  if constexpr (chained) {
    state.counters["per_square"] = benchmark::Counter(
        chain_length, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
}

BENCHMARK(bm_mont_sqr<modulus_shape::two_limb, mont_kernel::portable>)
    ->Name(bench_name(mont_sqr_families[0].sqr, modulus_shape::two_limb));
BENCHMARK(bm_mont_sqr<modulus_shape::two_limb, mont_kernel::mulx_adx>)
    ->Name(bench_name(mont_sqr_families[1].sqr, modulus_shape::two_limb));
BENCHMARK(bm_mont_sqr<modulus_shape::one_limb, mont_kernel::portable>)
    ->Name(bench_name(mont_sqr_families[2].sqr, modulus_shape::one_limb));
BENCHMARK(bm_mont_sqr<modulus_shape::one_limb, mont_kernel::mulx_adx>)
    ->Name(bench_name(mont_sqr_families[3].sqr, modulus_shape::one_limb));

BENCHMARK(bm_mont_sqr<modulus_shape::two_limb, mont_kernel::mulx_adx, true>)
    ->Name(bench_name("mont_sqr_chain_two_limb_adx", modulus_shape::two_limb));
BENCHMARK(bm_mont_sqr<modulus_shape::one_limb, mont_kernel::mulx_adx, true>)
    ->Name(bench_name("mont_sqr_chain_one_limb_adx", modulus_shape::one_limb));

}  // namespace

}  // namespace sorvek
