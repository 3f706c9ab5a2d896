// band_sqr: ns per Montgomery squaring t = t*t*2^(-64L) mod N of the band
// arithmetic (src/arith/band), on the portable rows and, where the CPU has
// BMI2 and ADX, the mulx/adx rows (band_sqr_adx_*), for the bands of 2, 4, 8, 11, 12,
// 16, 24 and 32 limbs and both shapes, beside GMP's modular squaring of the
// same size in the same run: mpn_sqr, then the remainder by N from
// mpn_tdiv_qr. A chain of in-place squarings, so each figure is the latency
// of one, as for mont_sqr (bench_mont_sqr.cpp).
//
// The moduli: k*2^n+1 with a 46-bit k, n = 64L-100 in the two-limb shape
// (band 2: n = 28, where the general reduction runs) and n = 64L-50 in the
// one-limb shape.
#include "arith/band/band.hpp"
#include "arith/band/modulus.hpp"
#include "arith/band/mont_form.hpp"
#include "arith/band/mont_mul.hpp"
#include "arith/band/mont_mul_adx.hpp"
#include "arith/cpu_features.hpp"
#include "bench_candidates.hpp"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sorvek {

namespace {

using band::modulus_shape;

constexpr std::uint64_t band_bench_k = 0x2a5f3c0e9b1d;  // 46 bits, odd

template <int L>
constexpr std::uint32_t bench_n(modulus_shape shape) {
  return shape == modulus_shape::two_limb ? (L == 2 ? 28 : band::bits_of_band(L) - 100)
                                          : band::bits_of_band(L) - 50;
}

// The Montgomery form of a value with every limb in use.
template <int L>
band::residue<L> start_residue(const band::residue<L>& N) {
  band::residue<L> v;
  for (int i = 0; i < L; ++i) v[i] = 0x9e3779b97f4a7c15 * static_cast<mp_limb_t>(i + 1);
  band::to_mont<L>(v, v, N);
  return v;
}

// Stops the program unless 64 chained squarings match GMP's t*t*R^-1 mod N.
template <int L, modulus_shape shape, mont_kernel kernel>
void check_squares(band::residue<L> t, const band::residue<L>& N) {
  mpz_t want, m, r_inverse;
  mpz_inits(want, m, r_inverse, nullptr);
  mpz_import(want, L, -1, sizeof(mp_limb_t), 0, 0, t.data());
  mpz_import(m, L, -1, sizeof(mp_limb_t), 0, 0, N.data());
  mpz_setbit(r_inverse, band::bits_of_band(L));
  mpz_invert(r_inverse, r_inverse, m);
  for (int step = 0; step < 64; ++step) {
    band::mont_sqr_with<L, shape, kernel>(t, t, N);
    mpz_mul(want, want, want);
    mpz_mul(want, want, r_inverse);
    mpz_mod(want, want, m);
  }
  band::residue<L> w{};
  mpz_export(w.data(), nullptr, -1, sizeof(mp_limb_t), 0, 0, want);
  mpz_clears(want, m, r_inverse, nullptr);
  if (w != t) bench_fail("band mont_sqr disagrees with GMP at " + std::to_string(L) + " limbs");
}

template <int L, modulus_shape shape, mont_kernel kernel>
void bm_band_sqr(benchmark::State& state) {
  if (kernel == mont_kernel::mulx_adx && !cpu_has_mulx_adx()) {
    state.SkipWithError("this CPU lacks BMI2 or ADX");
    return;
  }
  const band::residue<L> N = band::make_modulus<L>(band_bench_k, bench_n<L>(shape));
  band::residue<L> t = start_residue<L>(N);
  check_squares<L, shape, kernel>(t, N);
  for (auto _ : state) {
    band::mont_sqr_with<L, shape, kernel>(t, t, N);
    benchmark::DoNotOptimize(t);
  }
}

// t = t*t mod N by GMP's mpn layer, the same modulus as the one-limb row.
template <int L>
void bm_gmp_sqr_mod(benchmark::State& state) {
  const band::residue<L> N =
      band::make_modulus<L>(band_bench_k, bench_n<L>(modulus_shape::one_limb));
  band::residue<L> t = start_residue<L>(N);
  band::double_residue<L> square;
  mp_limb_t quotient[L + 1];
  for (auto _ : state) {
    mpn_sqr(square.data(), t.data(), L);
    mpn_tdiv_qr(quotient, t.data(), 0, square.data(), 2 * L, N.data(), L);
    benchmark::DoNotOptimize(t);
  }
}

// With repetitions, the least time of each row beside the mean and median:
// on a shared machine a neighbour on the same core can double one run's
// time, and the least is the figure that such contention cannot inflate.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

template <int L>
void register_band() {
  const std::string bits = std::to_string(band::bits_of_band(L));
  constexpr mont_kernel portable = mont_kernel::portable;
  benchmark::RegisterBenchmark(("band_sqr_two_limb/" + bits).c_str(),
                               bm_band_sqr<L, modulus_shape::two_limb, portable>)
      ->ComputeStatistics("least", least);
  benchmark::RegisterBenchmark(("band_sqr_one_limb/" + bits).c_str(),
                               bm_band_sqr<L, modulus_shape::one_limb, portable>)
      ->ComputeStatistics("least", least);
#if defined(__x86_64__)
  constexpr mont_kernel adx = mont_kernel::mulx_adx;
  benchmark::RegisterBenchmark(("band_sqr_adx_two_limb/" + bits).c_str(),
                               bm_band_sqr<L, modulus_shape::two_limb, adx>)
      ->ComputeStatistics("least", least);
  benchmark::RegisterBenchmark(("band_sqr_adx_one_limb/" + bits).c_str(),
                               bm_band_sqr<L, modulus_shape::one_limb, adx>)
      ->ComputeStatistics("least", least);
#endif
  benchmark::RegisterBenchmark(("band_gmp_sqr_mod/" + bits).c_str(), bm_gmp_sqr_mod<L>)
      ->ComputeStatistics("least", least);
}

template <int... L>
bool register_bands(std::integer_sequence<int, L...>) {
  (register_band<L>(), ...);
  return true;
}

const bool registered = register_bands(std::integer_sequence<int, 2, 4, 8, 11, 12, 16, 24, 32>{});

}  // namespace

}  // namespace sorvek
