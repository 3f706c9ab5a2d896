// mont_mul: ns per Montgomery product t = t*t*2^-704 mod N, for each variant
// on the modulus of the shape it is written for (mont_mul_two_limb on the
// 640-bit candidate, mont_mul_one_limb on the 700-bit one).
//
// The product is timed as the probable-prime test uses it: a chain of
// in-place squarings, each waiting for the one before, so the figure is the
// latency of one call and not a throughput that overlapping calls would
// reach. The chain starts from the Montgomery form of a random value, fully
// reduced below N like every residue of a run.
#include "arith/modulus.hpp"
#include "bench_candidates.hpp"

#include "arith/scalar/mont_mul.hpp"

#include <benchmark/benchmark.h>

namespace sorvek {

namespace {

// r = the value of the limbs of a.
void set_residue(mpz_t r, const residue704& a) {
  mpz_import(r, residue_limbs, -1, sizeof(mp_limb_t), 0, 0, a.data());
}

// Stops the program unless one squaring of t gives t*t*2^-704 mod N as GMP
// computes it, so that the chain being timed is the right product.
template <modulus_shape shape, mont_kernel kernel>
void check_square(const residue704& t, const residue704& N) {
  residue704 square;
  mont_mul<shape, kernel>(square, t, t, N);

  mpz_t m, x, r_inverse, expected, got;
  mpz_inits(m, x, r_inverse, expected, got, nullptr);
  set_residue(m, N);
  set_residue(x, t);
  set_residue(got, square);
  mpz_ui_pow_ui(r_inverse, 2, 704);
  mpz_invert(r_inverse, r_inverse, m);
  mpz_mul(expected, x, x);
  mpz_mul(expected, expected, r_inverse);
  mpz_mod(expected, expected, m);
  const bool same = mpz_cmp(got, expected) == 0;
  mpz_clears(m, x, r_inverse, expected, got, nullptr);
  if (!same) bench_fail("mont_mul disagrees with GMP on t*t*2^-704 mod N");
}

template <modulus_shape shape, mont_kernel kernel>
void bm_mont_mul(benchmark::State& state) {
  if (kernel == mont_kernel::mulx_adx && !cpu_has_mulx_adx()) {
    state.SkipWithError("this CPU lacks BMI2 or ADX");
    return;
  }
  const bench_candidate& candidate = bench_candidate_for(shape);
  const residue704 N = make_modulus(candidate.k, candidate.n);
  residue704 t = bench_start_residue(N);
  check_square<shape, kernel>(t, N);
  for (auto _ : state) {
    mont_mul<shape, kernel>(t, t, t, N);
    // t counts as read and rewritten here, so no square can be dropped or
    // started before the previous one has finished.
    benchmark::DoNotOptimize(t);
  }
}

BENCHMARK(bm_mont_mul<modulus_shape::two_limb, mont_kernel::portable>)
    ->Name(bench_name(mont_sqr_families[0].mul, modulus_shape::two_limb));
BENCHMARK(bm_mont_mul<modulus_shape::two_limb, mont_kernel::mulx_adx>)
    ->Name(bench_name(mont_sqr_families[1].mul, modulus_shape::two_limb));
BENCHMARK(bm_mont_mul<modulus_shape::one_limb, mont_kernel::portable>)
    ->Name(bench_name(mont_sqr_families[2].mul, modulus_shape::one_limb));
BENCHMARK(bm_mont_mul<modulus_shape::one_limb, mont_kernel::mulx_adx>)
    ->Name(bench_name(mont_sqr_families[3].mul, modulus_shape::one_limb));

}  // namespace

}  // namespace sorvek
