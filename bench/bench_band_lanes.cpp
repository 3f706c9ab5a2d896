// band_ifma_square and band_fma_square: ns per candidate-squaring of
// sorvek-any's IFMA and FMA engines in the bands of band_square_limbs, the time of one squaring of the band's
// lanes divided by their number, beside GMP's squaring modulo the same N in
// the same run. Chains of band_square_chain, each squaring waiting for the
// one before, as in a Fermat test; each row checks its first chain lane by
// lane against GMP before it is timed. The kernels are the band's own
// (band_lanes_instance.cpp.in), linked from sorvek-any's core.
#include "bench_band_lanes.hpp"

#include "bench_candidates.hpp"

#include "arith/band/band.hpp"
#include "arith/batch/lane_engine.hpp"
#include "arith/cpu_features.hpp"

#include <benchmark/benchmark.h>

#include <gmp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace sorvek {

namespace {

#if defined(__x86_64__)

// The band's engine on the lanes its searches run (band_lanes_for,
// fma_band_lanes_for).
template <batch_engine e, int L>
using band_engine = lane_engine<e, lane_ops::intrinsics,
                                e == batch_engine::avx512_ifma ? band_lanes_for(L)
                                                               : fma_band_lanes_for(L),
                                L>;

// Stops the program unless x, the Montgomery form (R = 2^(64L)) that lane
// `lane` leaves after the chain, is start^(2^c) * R^(1 - 2^c) mod N.
template <int L>
void check_lane(const std::array<mp_limb_t, L>& start, const std::array<mp_limb_t, L>& x,
                const std::array<mp_limb_t, L>& N) {
  mpz_t m, v, w;
  mpz_inits(m, v, w, nullptr);
  mpz_import(m, L, -1, sizeof(mp_limb_t), 0, 0, N.data());
  mpz_import(v, L, -1, sizeof(mp_limb_t), 0, 0, start.data());
  mpz_import(w, L, -1, sizeof(mp_limb_t), 0, 0, x.data());
  const bool same = mpz_cmp(w, m) < 0 &&
                    squaring_chain_matches(v, w, m, band_square_chain, band::bits_of_band(L));
  mpz_clears(m, v, w, nullptr);
  if (!same) bench_fail("a band lane squaring chain disagrees with GMP");
}

template <batch_engine e, int L>
void bm_band_lane_square(benchmark::State& state) {
  const bool ifma = e == batch_engine::avx512_ifma;
  if (ifma ? !cpu_has_avx512_ifma() : !cpu_has_avx2_fma()) {
    state.SkipWithError(ifma ? "this CPU or OS lacks AVX512F, AVX512IFMA or AVX512VL"
                             : "this CPU or OS lacks AVX2 or FMA");
    return;
  }
  using E = band_engine<e, L>;
  constexpr int bits = band::bits_of_band(L);
  std::array<std::uint64_t, E::lanes> k;
  for (int lane = 0; lane < E::lanes; ++lane) k[lane] = band_square_k + 2 * lane;
  const typename E::modulus m = E::make_modulus(k.data(), E::lanes, band_square_n(bits));
  // A start below every N with all its limbs in use: N - 2.
  std::array<std::array<mp_limb_t, L>, E::lanes> start;
  typename E::residue t;
  for (int lane = 0; lane < E::lanes; ++lane) {
    mpn_sub_1(start[lane].data(), m.N[lane].data(), L, 2);
    E::to_form(t, lane, start[lane].data(), L, m.N[lane]);
  }
  E::square_repeatedly(t, band_square_chain, m);
  for (int lane = 0; lane < E::lanes; ++lane) {
    std::array<mp_limb_t, L> x;
    E::from_form(x, t, lane, m.N[lane]);
    check_lane<L>(start[lane], x, m.N[lane]);
  }
  for (auto _ : state) {
    E::square_repeatedly(t, band_square_chain, m);
    benchmark::DoNotOptimize(t);
  }
  state.counters["per_candidate_squaring"] = benchmark::Counter(
      band_square_chain * E::lanes,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#endif

void bm_band_mpz_square(benchmark::State& state, int bits) {
  mpz_t N, t;
  mpz_inits(N, t, nullptr);
  set_candidate(N, band_square_k, band_square_n(bits));
  mpz_sub_ui(t, N, 2);
  time_mpz_square_chain(state, t, N, band_square_chain);
  mpz_clears(N, t, nullptr);
}

#if defined(__x86_64__)
template <std::size_t... i>
void register_lane_rows(std::index_sequence<i...>) {
  (benchmark::RegisterBenchmark(
       band_ifma_square_name(band::bits_of_band(band_square_limbs[i])).c_str(),
       bm_band_lane_square<batch_engine::avx512_ifma, band_square_limbs[i]>),
   ...);
  (benchmark::RegisterBenchmark(
       band_fma_square_name(band::bits_of_band(band_square_limbs[i])).c_str(),
       bm_band_lane_square<batch_engine::avx2_fma, band_square_limbs[i]>),
   ...);
}
#endif

const bool registered = [] {
#if defined(__x86_64__)
  register_lane_rows(std::make_index_sequence<std::size(band_square_limbs)>{});
#endif
  for (const int L : band_square_limbs) {
    const int bits = band::bits_of_band(L);
    benchmark::RegisterBenchmark(band_mpz_square_name(bits).c_str(), bm_band_mpz_square, bits);
  }
  return true;
}();

}  // namespace

}  // namespace sorvek
