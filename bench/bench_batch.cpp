// The batch kernels: ns per candidate-squaring (the time of one four-lane
// squaring divided by its four lanes) and µs per candidate of the batched
// Fermat test, beside the scalar mont_mul and prp_test of the same run.
//
// Squarings are timed as the test uses them: a chain, each squaring of the
// batch waiting for the one before, 64 per iteration. The moduli are the
// benchmark candidates of both shapes (n = 577 and n = 690) and two more n,
// 600 and 640, so that each count of digits of K = k*2^(n - 51*s) that the
// reduction multiplies by (three at n = 600, two at 577 and 640, one at 690)
// has its row. The lanes hold the candidate's k and the next three odd k, as
// a batch of sieve survivors would.
#include "bench_candidates.hpp"

#include "arith/batch/lane_engine.hpp"
#include "arith/cpu_features.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/prp_lanes.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace sorvek {

namespace {

constexpr std::uint32_t chain_length = 64;

using engine = fma_intrinsics;
constexpr int batch_lanes = engine::lanes;

std::array<std::uint64_t, batch_lanes> batch_ks(std::uint64_t k) {
  return {k, k + 2, k + 4, k + 6};
}

// The candidate of the shape, or for n_override != 0 the same k moved to n
// (kept inside 2^640 < N < 2^704).
bench_candidate batch_candidate(modulus_shape shape, std::uint32_t n_override) {
  bench_candidate c = bench_candidate_for(shape);
  if (n_override == 600) c = {(std::uint64_t{1} << 63) + 1, 600};
  if (n_override == 640) c = {(std::uint64_t{1} << 62) + 1, 640};
  return c;
}

void bm_batch_square(benchmark::State& state, modulus_shape shape, std::uint32_t n_override) {
  if (!cpu_has_avx2_fma()) {
    state.SkipWithError("this CPU or OS lacks AVX2 or FMA");
    return;
  }
  const bench_candidate c = batch_candidate(shape, n_override);
  const auto ks = batch_ks(c.k);
  const engine::modulus m = engine::make_modulus(ks.data(), batch_lanes, c.n);
  base_powers powers;
  prepare_base_powers(powers, c.k, c.n);
  engine::residue t;
  for (int lane = 0; lane < batch_lanes; ++lane) {
    engine::to_form(t, lane, powers.base_power[base_3].data(), numerator_limbs, m.N[lane]);
  }
  for (auto _ : state) {
    engine::square_repeatedly(t, chain_length, m);
    benchmark::DoNotOptimize(t);
  }
  state.counters["per_candidate_squaring"] = benchmark::Counter(
      chain_length * batch_lanes, benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

void bm_prp_test_batch(benchmark::State& state, modulus_shape shape) {
  if (!cpu_has_avx2_fma()) {
    state.SkipWithError("this CPU or OS lacks AVX2 or FMA");
    return;
  }
  const bench_candidate& c = bench_candidate_for(shape);
  const auto ks = batch_ks(c.k);
  base_powers powers;
  prepare_base_powers(powers, c.k, c.n);
  std::array<candidate_residues, batch_lanes> r;
  // The candidate is prime; a batch that did not pass it would time
  // something else.
  if (!prp_test_lanes<engine>(r.data(), powers, ks.data(), batch_lanes, c.n)[0]) {
    bench_fail("prp_test_batch rejects the prime candidate");
  }
  for (auto _ : state) {
    auto passed = prp_test_lanes<engine>(r.data(), powers, ks.data(), batch_lanes, c.n);
    benchmark::DoNotOptimize(passed);
    benchmark::ClobberMemory();
  }
  state.counters["per_candidate"] = benchmark::Counter(
      batch_lanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
  for (const modulus_shape shape : bench_shapes) {
    benchmark::RegisterBenchmark(bench_name("batch_square_x64", shape).c_str(), bm_batch_square,
                                 shape, 0u);
  }
  benchmark::RegisterBenchmark("batch_square_x64/n_600", bm_batch_square,
                               modulus_shape::two_limb, 600u);
  benchmark::RegisterBenchmark("batch_square_x64/n_640", bm_batch_square,
                               modulus_shape::one_limb, 640u);
  for (const modulus_shape shape : bench_shapes) {
    benchmark::RegisterBenchmark(bench_name(prp_test_batch_family, shape).c_str(),
                                 bm_prp_test_batch, shape)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace

}  // namespace sorvek
