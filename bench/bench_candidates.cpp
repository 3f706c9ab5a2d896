// bench_candidate_for: for each shape, the first prime N = k*2^n+1 at or
// above a fixed odd k, checked before anything is timed.
//
// Each check guards a way in which a timing could belong to some other
// computation than a run's: N must lie in 2^640 < N < 2^704 and have the
// shape named; make_modulus must give the very N that GMP sees; and prp_test
// must agree with GMP's 2^(N-1) mod N = 1 on N and on the odd k after it.
// Those later k are nearly all composite, so both answers get checked.
#include "arith/scalar/mont_form.hpp"
#include "arith/modulus.hpp"
#include "bench_candidates.hpp"

#include "arith/scalar/mont_mul.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/prp_test.hpp"
#include "config.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace sorvek {

namespace {

// Odd k tried before the search gives up. Near 2^700 one odd k in about 240
// gives a prime, so no realistic start comes near this bound.
constexpr int search_limit = 65536;

// Odd k after the candidate on which prp_test is checked as well, with the
// base powers of a run that starts at the candidate.
constexpr int following_checks = 16;

std::string describe(std::uint64_t k, std::uint32_t n) {
  return std::to_string(k) + "*2^" + std::to_string(n) + "+1";
}

// 2^(N-1) mod N = 1, the way the GMP baseline computes it.
bool gmp_fermat_test(const mpz_t N) {
  mpz_t e, two, r;
  mpz_init(e);
  mpz_init_set_ui(two, 2);
  mpz_init(r);
  mpz_sub_ui(e, N, 1);
  mpz_powm(r, two, e, N);
  const bool prp = mpz_cmp_ui(r, 1) == 0;
  mpz_clear(r);
  mpz_clear(two);
  mpz_clear(e);
  return prp;
}

// Stops the program unless 2^640 < N < 2^704 and make_modulus(k, n) has
// exactly the limbs of N.
void check_in_range(const mpz_t N, std::uint64_t k, std::uint32_t n) {
  mpz_t bound;
  mpz_init(bound);
  mpz_ui_pow_ui(bound, 2, 640);
  const bool above = mpz_cmp(N, bound) > 0;
  mpz_ui_pow_ui(bound, 2, 704);
  const bool below = mpz_cmp(N, bound) < 0;
  mpz_clear(bound);
  if (!above || !below) bench_fail(describe(k, n) + " is outside 2^640 < N < 2^704");

  const residue704 m = make_modulus(k, n);
  if (mpz_size(N) != residue_limbs ||
      mpn_cmp(mpz_limbs_read(N), m.data(), residue_limbs) != 0) {
    bench_fail("make_modulus disagrees with GMP on " + describe(k, n));
  }
}

template <modulus_shape shape>
bench_candidate find_candidate(std::uint64_t k_start, std::uint32_t n) {
  if (k_start % 2 == 0 || shape_for(n) != shape) {
    bench_fail("the search start " + describe(k_start, n) + " is not an odd k of its shape");
  }
  mpz_t N;
  mpz_init(N);
  std::uint64_t k = k_start;
  for (int tries = 0;; ++tries, k += 2) {
    if (tries == search_limit) bench_fail("no prime found from " + describe(k_start, n));
    set_candidate(N, k, n);
    if (mpz_probab_prime_p(N, primality_repetitions) != 0) break;
  }

  base_powers powers;
  prepare_base_powers(powers, k, n);
  candidate_residues c;
  for (int i = 0; i <= following_checks; ++i) {
    const std::uint64_t ki = k + 2 * static_cast<std::uint64_t>(i);
    set_candidate(N, ki, n);
    check_in_range(N, ki, n);
    const bool expected = gmp_fermat_test(N);
    if (i == 0 && !expected) bench_fail("GMP's Fermat test rejects the prime " + describe(ki, n));
    const bool adx_agrees =
        !cpu_has_mulx_adx() || prp_test<shape, mont_kernel::mulx_adx>(c, powers, ki, n) == expected;
    if (prp_test<shape>(c, powers, ki, n) != expected || !adx_agrees) {
      bench_fail("prp_test disagrees with GMP mpz_powm on " + describe(ki, n) +
                 ": it should be " + (expected ? "true" : "false"));
    }
  }
  mpz_clear(N);
  return {k, n};
}

}  // namespace

std::string bench_name(const char* family, modulus_shape shape) {
  return std::string(family) + "/" + candidate_name(shape);
}

const bench_candidate& bench_candidate_for(modulus_shape shape) {
  static const bench_candidate two_limb_candidate =
      find_candidate<modulus_shape::two_limb>((std::uint64_t{1} << 63) + 1, 577);
  static const bench_candidate one_limb_candidate =
      find_candidate<modulus_shape::one_limb>((std::uint64_t{1} << 10) + 1, 690);
  return shape == modulus_shape::two_limb ? two_limb_candidate : one_limb_candidate;
}

residue704 bench_start_residue(const residue704& N) {
  // Fixed, so that every run squares the same chain.
  std::mt19937_64 random(704);
  mont_numerator numerator{};
  for (int i = residue_limbs; i < numerator_limbs; ++i) numerator[i] = random();
  residue704 t;
  to_mont(t, numerator.data(), numerator_limbs, N);
  if (mpn_cmp(t.data(), N.data(), residue_limbs) >= 0) bench_fail("to_mont left t >= N");
  return t;
}

void set_candidate(mpz_t r, std::uint64_t k, std::uint32_t n) {
  // Through mpz_import, since an unsigned long need not hold 64 bits.
  mpz_import(r, 1, -1, sizeof k, 0, 0, &k);
  mpz_mul_2exp(r, r, n);
  mpz_add_ui(r, r, 1);
}

bool squaring_chain_matches(const mpz_t v, const mpz_t w, const mpz_t N, std::uint32_t count,
                            int radix_bits) {
  mpz_t expected, r_inverse, e, got;
  mpz_inits(expected, r_inverse, e, got, nullptr);
  mpz_setbit(e, count);
  mpz_powm(expected, v, e, N);
  mpz_sub_ui(e, e, 1);
  mpz_setbit(r_inverse, radix_bits);
  mpz_invert(r_inverse, r_inverse, N);
  mpz_powm(r_inverse, r_inverse, e, N);
  mpz_mul(expected, expected, r_inverse);
  mpz_mod(expected, expected, N);
  mpz_mod(got, w, N);
  const bool same = mpz_cmp(expected, got) == 0;
  mpz_clears(expected, r_inverse, e, got, nullptr);
  return same;
}

void time_mpz_square_chain(benchmark::State& state, mpz_t t, const mpz_t N, std::uint32_t chain) {
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < chain; ++i) {
      mpz_mul(t, t, t);
      mpz_mod(t, t, N);
    }
    benchmark::DoNotOptimize(mpz_limbs_read(t));
  }
  state.counters["per_squaring"] = benchmark::Counter(
      chain, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

[[noreturn]] void bench_fail(const std::string& message) {
  std::fprintf(stderr, "sorvek_bench: %s\n", message.c_str());
  std::exit(EXIT_FAILURE);
}

}  // namespace sorvek
