// prp_test_batch and square_chains_batch against the scalar prp_test and
// mont_mul and against GMP: the verdicts, the N and the residue of 2^(2^n)
// left for the pair screen, for full and partly filled batches whose lanes
// hold k of different sizes, at the ends of both shapes and of each count of
// digits of K, with primes among the k so that passes occur.
#include "arith/scalar/mont_form.hpp"
#include "arith/modulus.hpp"
#include "candidate/prp_batch.hpp"
#include "candidate/screen_chains_batch.hpp"

#include "arith/scalar/mont_mul.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/prp_test.hpp"
#include "mpz_support.hpp"
#include "reference_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b627072;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::greatest_k;
using test_support::hex;
using test_support::is_probable_prime;
using test_support::least_k;
using test_support::mpz_value;
using test_support::next_prime_k;
using test_support::random_k;
using test_support::residue_of;
using test_support::set_candidate;

// prp_test with the portable kernel and the shape of n: the reference.
bool scalar_prp_test(candidate_residues& c, const base_powers& powers, std::uint64_t k,
                     std::uint32_t n) {
  return shape_for(n) == modulus_shape::one_limb
             ? prp_test<modulus_shape::one_limb>(c, powers, k, n)
             : prp_test<modulus_shape::two_limb>(c, powers, k, n);
}

const std::uint32_t edge_ns[] = {577, 599, 600, 611, 612, 639, 640, 662, 663, 703};

class batch_prp : public testing::Test {
 protected:
  void SetUp() override {
    if (!cpu_has_avx2_fma()) GTEST_SKIP() << "this CPU or OS lacks AVX2 or FMA";
  }

  // Tests k[0..count-1] in one batch of a run that starts at the least of
  // them and holds each lane to prp_test and to GMP's verdict.
  void check_batch(const std::vector<std::uint64_t>& k, std::uint32_t n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    base_powers powers;
    prepare_base_powers(powers, *std::min_element(k.begin(), k.end()), n);
    const int count = static_cast<int>(k.size());
    std::array<candidate_residues, batch_lanes + 1> c;  // one more, as a sentinel
    residue704 sentinel;
    sentinel.fill(0x5a5aa5a5c3c33c3c);
    for (candidate_residues& r : c) {
      r.N = sentinel;
      r.screen_residues[2] = sentinel;
    }
    const std::array<bool, batch_lanes> got = prp_test_batch(c.data(), powers, k.data(), count, n);
    for (int lane = 0; lane < batch_lanes; ++lane) {
      if (lane >= count) {
        EXPECT_FALSE(got[lane]) << "unused lane " << lane;
        EXPECT_EQ(c[lane].N, sentinel) << "unused lane " << lane << " written";
        continue;
      }
      SCOPED_TRACE("lane " + std::to_string(lane) + ", k = " + std::to_string(k[lane]));
      candidate_residues scalar;
      const bool want = scalar_prp_test(scalar, powers, k[lane], n);
      ASSERT_EQ(want, reference::is_base2_probable_prime(k[lane], n)) << "scalar prp_test";
      ASSERT_EQ(got[lane], want);
      ASSERT_EQ(hex(c[lane].N), hex(scalar.N));
      ASSERT_EQ(hex(c[lane].screen_residues[2]), hex(scalar.screen_residues[2]));
      ++lanes_checked_;
      if (want) ++passes_;
    }
    EXPECT_EQ(c[batch_lanes].N, sentinel) << "written past the batch";
  }

  std::mt19937_64 gen_{seed};
  int lanes_checked_ = 0;
  int passes_ = 0;
  const std::string trace_ = (testing::Message() << "seed 0x" << std::hex << seed).GetString();
};

TEST_F(batch_prp, known_prime_passes_beside_composites) {
  // 141*2^640+1 is prime; 143 = 11*13 and 2^640+1 (n not a power of 2) are not.
  check_batch({141, 1, 143, 145}, 640);
  check_batch({143, 141}, 640);
  EXPECT_EQ(passes_, 2);
}

TEST_F(batch_prp, full_batches_at_edge_and_random_n_match_prp_test) {
  SCOPED_TRACE(trace_);
  std::vector<std::uint32_t> ns(std::begin(edge_ns), std::end(edge_ns));
  std::uniform_int_distribution<std::uint32_t> pick_n(577, 703);
  for (int i = 0; i < 10; ++i) ns.push_back(pick_n(gen_));
  for (const std::uint32_t n : ns) {
    // The ends of k's range in one batch: lanes of different bit lengths.
    check_batch({least_k(n), greatest_k(n), random_k(gen_, n), random_k(gen_, n)}, n);
    for (int batch = 0; batch < 3; ++batch) {
      check_batch({random_k(gen_, n), random_k(gen_, n), random_k(gen_, n), random_k(gen_, n)},
                  n);
    }
  }
}

TEST_F(batch_prp, primes_pass_in_any_lane_of_full_and_partly_filled_batches) {
  SCOPED_TRACE(trace_);
  std::uniform_int_distribution<std::uint32_t> pick_n(577, 670);
  for (int trial = 0; trial < 8; ++trial) {
    const std::uint32_t n = trial < 2 ? (trial == 0 ? 600 : 663) : pick_n(gen_);
    const std::uint64_t room = greatest_k(n) - least_k(n);
    const std::uint64_t start = least_k(n) + gen_() % (room - (std::uint64_t{1} << 20));
    const std::uint64_t prime_k = next_prime_k(start, n);
    // Consecutive odd k as the search hands them over: mostly composite.
    std::vector<std::uint64_t> k = {prime_k, prime_k + 2, prime_k + 4, prime_k + 6};
    std::rotate(k.begin(), k.begin() + trial % 4, k.end());
    const int count = 1 + trial % 4;
    k.resize(count);
    if (std::find(k.begin(), k.end(), prime_k) == k.end()) k.back() = prime_k;
    check_batch(k, n);
  }
  EXPECT_GE(passes_, 8);
}

TEST_F(batch_prp, partly_filled_batches_leave_unused_lanes_alone) {
  SCOPED_TRACE(trace_);
  for (const std::uint32_t n : {577u, 640u, 703u}) {
    for (int count = 1; count < batch_lanes; ++count) {
      std::vector<std::uint64_t> k;
      for (int i = 0; i < count; ++i) k.push_back(random_k(gen_, n));
      check_batch(k, n);
    }
  }
  EXPECT_EQ(lanes_checked_, 3 * (1 + 2 + 3));
}

TEST_F(batch_prp, screen_chains_equal_repeated_mont_mul_squarings) {
  SCOPED_TRACE(trace_);
  std::vector<std::uint32_t> ns(std::begin(edge_ns), std::end(edge_ns));
  for (const std::uint32_t n : ns) {
    for (const std::uint64_t k : {least_k(n), greatest_k(n), random_k(gen_, n)}) {
      SCOPED_TRACE("k = " + std::to_string(k) + ", n = " + std::to_string(n));
      base_powers powers;
      prepare_base_powers(powers, k, n);
      candidate_residues c;
      c.N = make_modulus(k, n);
      std::array<residue704, screen_chain_count> start;
      for (int i = 0; i < screen_chain_count; ++i) {
        to_mont(start[i], powers.base_power[screen_chain_bases[i]].data(), numerator_limbs, c.N);
      }
      residue704 untouched;
      untouched.fill(all_ones);
      base_powers cut = powers;
      for (const std::uint32_t count : {0u, 1u, 5u}) {
        cut.remaining_squarings = count;
        c.screen_residues.fill(untouched);
        screen_chains_batch(c, cut, k, n);
        for (int i = 0; i < screen_chain_count; ++i) {
          residue704 want = start[i];
          for (std::uint32_t j = 0; j < count; ++j) mont_mul_two_limb(want, want, want, c.N);
          ASSERT_EQ(hex(c.screen_residues[base_values[screen_chain_bases[i]]]), hex(want))
              << count << " squarings, chain " << i;
        }
        for (const int other : {0, 1, 2, 4, 6, 8, 9, 10, 12}) {
          ASSERT_EQ(c.screen_residues[other], untouched) << "entry " << other << " written";
        }
      }
      // The whole chain of the pair screen: a^(2^n) for a = 3, 5, 7, 11.
      screen_chains_batch(c, powers, k, n);
      for (int i = 0; i < screen_chain_count; ++i) {
        const mp_limb_t a = base_values[screen_chain_bases[i]];
        mpz_value m, base, e, want;
        set_candidate(m.v, k, n);
        mpz_set_ui(base.v, a);
        mpz_setbit(e.v, n);
        mpz_powm(want.v, base.v, e.v, m.v);
        mpz_mul_2exp(want.v, want.v, 704);
        mpz_mod(want.v, want.v, m.v);
        ASSERT_EQ(hex(c.screen_residues[a]), hex(residue_of(want.v))) << "base " << a << " to the 2^n";
      }
    }
  }
}

}  // namespace
}  // namespace sorvek
