// The IFMA kernels: ns per candidate-squaring, the time of one squaring of
// a batch divided by its lanes, for each reduction shape; the plain GMP
// squaring modulo the benchmark candidates as the yardstick; and the core
// clock, so that the summary can set the squaring beside the IFMA units'
// floor in cycles.
//
// Squarings are timed as the Fermat tests run them: chains of 64, each
// squaring of the batch waiting for the one before, the lanes holding odd
// k one after another as a batch of sieve survivors would. Each row checks
// its first chain lane by lane against GMP before it is timed.
#include "bench_ifma.hpp"

#include "bench_candidates.hpp"

#include "arith/batch/lane_engine.hpp"
#include "arith/cpu_features.hpp"
#include "arith/modulus.hpp"
#include "candidate/base_powers.hpp"

#include <benchmark/benchmark.h>

#include <gmp.h>

namespace sorvek {

namespace {

constexpr std::uint32_t chain_length = ifma_chain_length;

#if defined(__x86_64__)

// Stops the program unless lane `lane` of after is before^(2^chain_length)
// in the IFMA form, as GMP computes it.
template <int lanes>
using ifma_intrinsics = lane_engine<batch_engine::avx512_ifma, lane_ops::intrinsics, lanes>;

template <class E>
void check_lane(const typename E::residue& before, const typename E::residue& after, int lane,
                std::uint64_t k, std::uint32_t n) {
  mpz_t N, v, w;
  mpz_inits(N, v, w, nullptr);
  set_candidate(N, k, n);
  for (int i = lane_digit_count - 1; i >= 0; --i) {
    mpz_mul_2exp(v, v, E::digit_bits);
    mpz_add_ui(v, v, static_cast<unsigned long>(before.digit[i][lane]));
    mpz_mul_2exp(w, w, E::digit_bits);
    mpz_add_ui(w, w, static_cast<unsigned long>(after.digit[i][lane]));
  }
  // v is the form x*R' of x; that of x^(2^c) is v^(2^c) * R'^(1 - 2^c).
  const bool same = squaring_chain_matches(v, w, N, chain_length, E::radix_bits);
  mpz_clears(N, v, w, nullptr);
  if (!same) bench_fail("an IFMA squaring chain disagrees with GMP");
}

template <int lanes>
void time_ifma_square(benchmark::State& state, const ifma_square_row& row) {
  std::uint64_t k[lanes];
  for (int lane = 0; lane < lanes; ++lane) k[lane] = row.k + 2 * lane;
  using E = ifma_intrinsics<lanes>;
  const typename E::modulus m = E::make_modulus(k, lanes, row.n);
  if (m.k_digits != row.k_digits) bench_fail("an IFMA row has another digit count of K");
  base_powers powers;
  prepare_base_powers(powers, row.k, row.n);
  typename E::residue t;
  for (int lane = 0; lane < lanes; ++lane) {
    E::to_form(t, lane, powers.base_power[base_3].data(), numerator_limbs, m.N[lane]);
  }
  const typename E::residue start = t;
  E::square_repeatedly(t, chain_length, m);
  for (int lane = 0; lane < lanes; ++lane) check_lane<E>(start, t, lane, k[lane], row.n);
  for (auto _ : state) {
    E::square_repeatedly(t, chain_length, m);
    benchmark::DoNotOptimize(t);
  }
  state.counters["per_candidate_squaring"] = benchmark::Counter(
      chain_length * lanes,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bm_ifma_square(benchmark::State& state, const ifma_square_row* row) {
  if (!cpu_has_avx512_ifma()) {
    state.SkipWithError("this CPU or OS lacks AVX512F, AVX512IFMA or AVX512VL");
    return;
  }
  if (row->lanes == 8) {
    time_ifma_square<8>(state, *row);
  } else {
    time_ifma_square<4>(state, *row);
  }
}

// cycle_clock_adds dependent adds per iteration, one cycle each.
void bm_cycle_clock(benchmark::State& state) {
  static_assert(cycle_clock_adds == 4096, "the .rept count below");
  std::uint64_t x = 0;
  for (auto _ : state) {
    __asm__ volatile(".rept 4096\n\taddq $1, %0\n\t.endr" : "+r"(x));
  }
  benchmark::DoNotOptimize(x);
  state.counters["per_cycle"] =
      benchmark::Counter(cycle_clock_adds, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

#endif

void bm_gmp_square(benchmark::State& state, modulus_shape shape) {
  const bench_candidate& c = bench_candidate_for(shape);
  mpz_t N, t;
  mpz_inits(N, t, nullptr);
  set_candidate(N, c.k, c.n);
  const residue704 start = bench_start_residue(make_modulus(c.k, c.n));
  mpz_import(t, residue_limbs, -1, sizeof(mp_limb_t), 0, 0, start.data());
  time_mpz_square_chain(state, t, N, chain_length);
  mpz_clears(N, t, nullptr);
}

const bool registered = [] {
#if defined(__x86_64__)
  benchmark::RegisterBenchmark(cycle_clock_bench, bm_cycle_clock);
  for (const ifma_square_row& row : ifma_square_rows) {
    benchmark::RegisterBenchmark(ifma_square_bench_name(row).c_str(), bm_ifma_square, &row);
  }
#endif
  for (const modulus_shape shape : bench_shapes) {
    benchmark::RegisterBenchmark(bench_name(gmp_square_family, shape).c_str(), bm_gmp_square,
                                 shape);
  }
  return true;
}();

}  // namespace

}  // namespace sorvek
