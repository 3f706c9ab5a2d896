// prp_test: the base-2 Fermat test 2^(N-1) = 1 (mod N) of N = k*2^n+1,
// checked against GMP's mpz_powm for random k of both shapes, for primes found
// with mpz_probab_prime_p (so that passes occur, not only failures), and at the
// ends of the k range. Beside the verdict, the state the pair screen reads
// afterwards is checked: c.N and the Montgomery form of 2^(2^n) mod N.
#include "arith/modulus.hpp"
#include "candidate/prp_test.hpp"

#include "arith/scalar/mont_mul.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/path_stages.hpp"
#include "mpz_support.hpp"
#include "reference_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b707270;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::greatest_k;
using test_support::hex;
using test_support::is_probable_prime;
using test_support::least_k;
using test_support::mpz_value;
using test_support::random_k;
using test_support::residue_of;
using test_support::set_candidate;

// 2^(2^n) * 2^704 mod N, the Montgomery form the pair screen compares.
residue704 reference_screen_residue(std::uint64_t k, std::uint32_t n) {
  mpz_value N, e, r, two;
  set_candidate(N.v, k, n);
  mpz_setbit(e.v, n);
  mpz_set_ui(two.v, 2);
  mpz_powm(r.v, two.v, e.v, N.v);
  mpz_mul_2exp(r.v, r.v, 704);
  mpz_mod(r.v, r.v, N.v);
  return residue_of(r.v);
}

// One run of the search: the base powers prepared once from its first
// candidate k0*2^n+1, and one candidate_residues reused for every k >= k0,
// as the search loop does.
class prp_run : public testing::Test {
 protected:
  void start_run(std::uint64_t k0, std::uint32_t n) {
    k0_ = k0;
    n_ = n;
    prepare_base_powers(powers_, k0, n);
  }

  // Tests k with the template of its shape for each kernel the CPU runs and
  // through the Fermat stage of each path the CPU runs, in a group of one;
  // all must agree with GMP and leave the same state.
  testing::AssertionResult check(std::uint64_t k, bool& passed) {
    return shape_for(n_) == modulus_shape::two_limb ? check_shape<modulus_shape::two_limb>(k, passed)
                                                    : check_shape<modulus_shape::one_limb>(k, passed);
  }

  template <modulus_shape shape>
  testing::AssertionResult check_shape(std::uint64_t k, bool& passed) {
    if (k < k0_ || k % 2 == 0) {
      return testing::AssertionFailure() << "bad test input k = " << k << " for k0 = " << k0_;
    }
    const bool want = reference::is_base2_probable_prime(k, n_);
    const residue704 want_N = make_modulus(k, n_);
    const residue704 want_screen = reference_screen_residue(k, n_);
    struct way {
      std::string name;
      std::function<bool()> test;
    };
    std::vector<way> ways = {
        {"prp_test<shape, portable>",
         [&] { return prp_test<shape, mont_kernel::portable>(c_, powers_, k, n_); }}};
#if defined(__x86_64__)
    if (cpu_has_mulx_adx()) {
      ways.push_back({"prp_test<shape, mulx_adx>",
                      [&] { return prp_test<shape, mont_kernel::mulx_adx>(c_, powers_, k, n_); }});
    }
#endif
    for (const arith_path* path : arith_paths_of_this_cpu()) {
      ways.push_back({std::string("the Fermat stage of path ") + path->name, [&, path] {
                        return with_path_kernels(*path, [&]<path_kernels use>() {
                          return prp_test_group<shape, use>(&c_, powers_, &k, 1, n_)[0];
                        });
                      }});
    }
    for (const way& w : ways) {
      // Stale values would hide a missing write.
      c_.N.fill(all_ones);
      c_.screen_residues[2].fill(all_ones);
      const bool got = w.test();
      if (got != want) {
        return testing::AssertionFailure() << w.name << " gives " << got << ", mpz_powm gives "
                                           << want << " for k = " << k << ", n = " << n_;
      }
      if (c_.N != want_N) {
        return testing::AssertionFailure() << w.name << " leaves c.N = " << hex(c_.N)
                                           << " for k = " << k << ", n = " << n_;
      }
      if (c_.screen_residues[2] != want_screen) {
        return testing::AssertionFailure()
               << w.name << " leaves screen_residues[2] = " << hex(c_.screen_residues[2])
               << ", mpz gives " << hex(want_screen) << " for k = " << k << ", n = " << n_;
      }
    }
    passed = want;
    return testing::AssertionSuccess();
  }

  void check_random_runs(std::mt19937_64& gen, std::uint32_t n_lo, std::uint32_t n_hi) {
    std::uniform_int_distribution<std::uint32_t> pick_n(n_lo, n_hi);
    for (int run = 0; run < 8; ++run) {
      const std::uint32_t n = pick_n(gen);
      std::vector<std::uint64_t> ks = {least_k(n), greatest_k(n)};
      for (int i = 0; i < 40; ++i) ks.push_back(random_k(gen, n));
      start_run(*std::min_element(ks.begin(), ks.end()), n);
      for (std::uint64_t k : ks) {
        bool passed = false;
        ASSERT_TRUE(check(k, passed));
      }
    }
  }

  // Scans odd k upward from a random start until k*2^n+1 is a probable prime
  // by GMP, then tests it in a run that starts at the scan's first k.
  void check_found_primes(std::mt19937_64& gen, std::uint32_t n_lo, std::uint32_t n_hi) {
    constexpr std::uint64_t scan_span = 1 << 17;  // hundreds of times the expected gap
    std::uniform_int_distribution<std::uint32_t> pick_n(n_lo, n_hi);
    for (int found = 0; found < 3; ++found) {
      const std::uint32_t n = pick_n(gen);
      ASSERT_GT(greatest_k(n) - least_k(n), 2 * scan_span) << "n = " << n;
      const std::uint64_t start = std::min(random_k(gen, n), greatest_k(n) - 2 * scan_span);
      std::uint64_t k = start;
      while (!is_probable_prime(k, n)) {
        k += 2;
        ASSERT_LT(k - start, 2 * scan_span) << "no prime k*2^" << n << "+1 after k = " << start;
      }
      SCOPED_TRACE("prime k*2^n+1 for k = " + std::to_string(k) + ", n = " + std::to_string(n));
      start_run(start, n);
      bool passed = false;
      ASSERT_TRUE(check(k, passed));
      EXPECT_TRUE(passed);
    }
  }

  std::uint64_t k0_ = 0;
  std::uint32_t n_ = 0;
  base_powers powers_;
  candidate_residues c_;
};

// Runs of random k, and of primes found by scanning, in each shape's band
// of n: each run lies in one band, so it tests one shape.
enum class run_kind { random_k, found_primes };

struct run_case {
  const char* name;
  run_kind kind;
  std::uint32_t n_lo, n_hi;
};

const run_case run_cases[] = {
    {"random_k_two_limb_shape", run_kind::random_k, least_n, greatest_two_limb_n},
    {"random_k_one_limb_shape", run_kind::random_k, least_one_limb_n, greatest_n},
    {"primes_pass_two_limb_shape", run_kind::found_primes, least_n, greatest_two_limb_n},
    // Up to n = 670 k has 34 bits, room for a scan.
    {"primes_pass_one_limb_shape", run_kind::found_primes, least_one_limb_n, 670},
};

class prp_runs : public prp_run, public testing::WithParamInterface<run_case> {};

TEST_P(prp_runs, agree_with_mpz) {
  SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
  const run_case& c = GetParam();
  ASSERT_EQ(shape_for(c.n_lo), shape_for(c.n_hi)) << "the run's band spans both shapes";
  std::mt19937_64 gen(seed);
  if (c.kind == run_kind::random_k) {
    check_random_runs(gen, c.n_lo, c.n_hi);
  } else {
    check_found_primes(gen, c.n_lo, c.n_hi);
  }
}

INSTANTIATE_TEST_SUITE_P(prp_run, prp_runs, testing::ValuesIn(run_cases),
                         [](const testing::TestParamInfo<run_case>& info) {
                           return std::string(info.param.name);
                         });

enum class verdict { passes, fails, as_gmp };

struct known_case {
  const char* what;
  std::uint64_t k;
  std::uint32_t n;
  verdict expected;
};

// Facts about these numbers, independent of GMP: 2^n+1 with n not a power of
// 2 is composite and fails base 2 (2 has order 2n mod N, which does not
// divide 2^n); 5*2^640+1 and (2^40+1)*2^600+1 are divisible by 3.
const known_case known_cases[] = {
    {"141*2^640+1 is prime", 141, 640, verdict::passes},
    {"2^640+1: k = 1 skips the multiply loop", 1, 640, verdict::fails},
    {"2^641+1", 1, 641, verdict::fails},
    {"2^642+1", 1, 642, verdict::fails},
    {"2^643+1", 1, 643, verdict::fails},
    {"2^644+1", 1, 644, verdict::fails},
    {"2^645+1", 1, 645, verdict::fails},
    {"5*2^640+1 = 0 mod 3", 5, 640, verdict::fails},
    {"(2^40+1)*2^600+1 = 0 mod 3", (std::uint64_t{1} << 40) + 1, 600, verdict::fails},
    {"2^703+1, the only candidate at n = 703", 1, 703, verdict::as_gmp},
    {"(2^64-1)*2^640+1, the greatest N", all_ones, 640, verdict::as_gmp},
    {"(2^64-1)*2^639+1, the greatest two-limb N", all_ones, 639, verdict::as_gmp},
    {"(2^63+1)*2^577+1, the least two-limb N", (std::uint64_t{1} << 63) + 1, 577, verdict::as_gmp},
    {"3*2^639+1, the least k at n = 639", 3, 639, verdict::as_gmp},
    // Primes (mpz_probab_prime_p), so that a wrong window in T^k fails them:
    // k = 1001b and 1111b, k with zero runs longer than a window, k at the
    // top of the two-limb band.
    {"9*2^663+1 is prime", 9, 663, verdict::passes},
    {"15*2^654+1 is prime", 15, 654, verdict::passes},
    {"(2^50+2^21+1)*2^640+1 is prime", (std::uint64_t{1} << 50) + (std::uint64_t{1} << 21) + 1,
     640, verdict::passes},
    {"(2^64-135)*2^600+1 is prime", all_ones - 134, 600, verdict::passes},
};

TEST_F(prp_run, known_candidates) {
  for (const known_case& c : known_cases) {
    SCOPED_TRACE(c.what);
    start_run(c.k, c.n);
    bool passed = false;
    ASSERT_TRUE(check(c.k, passed));
    if (c.expected != verdict::as_gmp) {
      EXPECT_EQ(passed, c.expected == verdict::passes);
    }
  }
}

}  // namespace
}  // namespace sorvek
