// prp_test_lanes and screen_chains_lanes on every engine and width over
// both renderings of its lane operations (lane_engines.hpp), against the
// scalar prp_test and mont_mul and against GMP: the verdicts, the N and the
// residue of 2^(2^n) left for the pair screen (in every lane, or only in
// those that pass where that is asked for), for full and partly filled
// groups whose lanes hold k of different sizes, at the n where either
// engine's reduction changes shape and at k at the top of the band, with
// primes among the k so that passes occur; and the screen's chains of one
// or two probable primes, unused entries and candidates untouched.
#include "arith/modulus.hpp"
#include "arith/scalar/mont_form.hpp"
#include "arith/scalar/mont_mul.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/prp_lanes.hpp"
#include "candidate/prp_test.hpp"
#include "candidate/screen_chains_lanes.hpp"
#include "lane_engines.hpp"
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

constexpr std::uint64_t seed = 0x736f72766b6c7072;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::greatest_k;
using test_support::hex;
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

// The n where either engine's reduction changes: the ends of each shape,
// K's digit shift moving (611/612, 662/663 at 51 bits; 623/624, 675/676 at
// 52) and its third digit (599/600, 612/613).
const std::uint32_t edge_ns[] = {577, 599, 600, 611, 612, 613, 623, 624,
                                 639, 640, 662, 663, 675, 676, 703};

template <class E>
class lane_prp : public testing::Test {
 protected:
  static constexpr int lanes = E::lanes;

  void SetUp() override { test_support::skip_unless_runs_here<E>(); }

  // Tests k in one group of a run that starts at the least of them and
  // holds each lane to prp_test and to GMP's verdict; a lane kept out
  // (kept = passing_lanes, a lane that fails) must leave its residue as
  // it was.
  void check_group(const std::vector<std::uint64_t>& k, std::uint32_t n,
                   prp_residues_kept kept = prp_residues_kept::every_lane) {
    SCOPED_TRACE("n = " + std::to_string(n));
    base_powers powers;
    prepare_base_powers(powers, *std::min_element(k.begin(), k.end()), n);
    const int count = static_cast<int>(k.size());
    std::array<candidate_residues, lanes + 1> c;  // one more, as a sentinel
    residue704 sentinel;
    sentinel.fill(0x5a5aa5a5c3c33c3c);
    for (candidate_residues& r : c) {
      r.N = sentinel;
      r.screen_residues.fill(sentinel);
    }
    const std::array<bool, lanes> got =
        prp_test_lanes<E>(c.data(), powers, k.data(), count, n, kept);
    for (int lane = 0; lane < lanes; ++lane) {
      if (lane >= count) {
        EXPECT_FALSE(got[lane]) << "unused lane " << lane;
        EXPECT_EQ(c[lane].N, sentinel) << "unused lane " << lane << " written";
        EXPECT_EQ(c[lane].screen_residues[2], sentinel) << "unused lane " << lane << " written";
        continue;
      }
      SCOPED_TRACE("lane " + std::to_string(lane) + ", k = " + std::to_string(k[lane]));
      candidate_residues scalar;
      const bool want = scalar_prp_test(scalar, powers, k[lane], n);
      ASSERT_EQ(want, reference::is_base2_probable_prime(k[lane], n)) << "scalar prp_test";
      ASSERT_EQ(got[lane], want);
      ASSERT_EQ(hex(c[lane].N), hex(scalar.N));
      if (want || kept == prp_residues_kept::every_lane) {
        ASSERT_EQ(hex(c[lane].screen_residues[2]), hex(scalar.screen_residues[2]));
      } else {
        ASSERT_EQ(c[lane].screen_residues[2], sentinel) << "a failing lane's residue written";
      }
      ++lanes_checked_;
      if (want) ++passes_;
    }
    EXPECT_EQ(c[lanes].N, sentinel) << "written past the group";
  }

  std::mt19937_64 gen_{seed};
  int lanes_checked_ = 0;
  int passes_ = 0;
  const std::string trace_ = (testing::Message() << "seed 0x" << std::hex << seed).GetString();
};

TYPED_TEST_SUITE(lane_prp, test_support::lane_engines, test_support::lane_engine_names);

TYPED_TEST(lane_prp, known_prime_passes_beside_composites) {
  // 141*2^640+1 is prime; 143 = 11*13 and 2^640+1 (n not a power of 2) are not.
  const std::vector<std::uint64_t> k = {141, 1, 143, 145, 147, 149, 151, 153};
  this->check_group({k.begin(), k.begin() + this->lanes}, 640);
  this->check_group({143, 141}, 640);
  EXPECT_EQ(this->passes_, 2);
}

TYPED_TEST(lane_prp, only_passing_lanes_keep_their_residue_when_asked) {
  // The prime in the first lane of a full group and in the last lane of a
  // partly filled one; the composites' residues stay as they were.
  const std::vector<std::uint64_t> k = {141, 1, 143, 145, 147, 149, 151, 153};
  this->check_group({k.begin(), k.begin() + this->lanes}, 640, prp_residues_kept::passing_lanes);
  this->check_group({143, 141}, 640, prp_residues_kept::passing_lanes);
  EXPECT_EQ(this->passes_, 2);
}

TYPED_TEST(lane_prp, full_groups_at_edge_and_random_n_match_prp_test) {
  constexpr int lanes = TypeParam::lanes;
  SCOPED_TRACE(this->trace_);
  std::vector<std::uint32_t> ns(std::begin(edge_ns), std::end(edge_ns));
  std::uniform_int_distribution<std::uint32_t> pick_n(least_n, greatest_n);
  for (int i = 0; i < 10; ++i) ns.push_back(pick_n(this->gen_));
  constexpr int random_groups = 2;
  for (const std::uint32_t n : ns) {
    // The ends of k's range in one group: lanes of different bit lengths.
    std::vector<std::uint64_t> k = {least_k(n), greatest_k(n)};
    while (k.size() < lanes) k.push_back(random_k(this->gen_, n));
    this->check_group(k, n);
    // k at the top of the band: the most digits K can have.
    const std::uint64_t top_span =
        std::min<std::uint64_t>(512, (greatest_k(n) - least_k(n)) / 2 + 1);
    k.clear();
    while (k.size() < lanes) k.push_back(greatest_k(n) - 2 * (this->gen_() % top_span));
    this->check_group(k, n);
    for (int group = 0; group < random_groups; ++group) {
      k.clear();
      while (k.size() < lanes) k.push_back(random_k(this->gen_, n));
      this->check_group(k, n);
    }
  }
  EXPECT_EQ(this->lanes_checked_, (2 + random_groups) * lanes * static_cast<int>(ns.size()));
}

TYPED_TEST(lane_prp, primes_pass_in_any_lane_of_full_and_partly_filled_groups) {
  constexpr int lanes = TypeParam::lanes;
  SCOPED_TRACE(this->trace_);
  const std::uint32_t named_ns[] = {600, 663, 612, 623, 639};
  std::uniform_int_distribution<std::uint32_t> pick_n(least_n, 690);
  constexpr int trials = 8;
  for (int trial = 0; trial < trials; ++trial) {
    const std::uint32_t n = trial < 5 ? named_ns[trial] : pick_n(this->gen_);
    const std::uint64_t room = greatest_k(n) - least_k(n);
    const std::uint64_t start = least_k(n) + this->gen_() % (room - (std::uint64_t{1} << 20));
    const std::uint64_t prime_k = next_prime_k(start, n);
    // Consecutive odd k as the search hands them over: mostly composite,
    // the prime in lane `at`, the group filled up to it or beyond.
    const int at = trial % lanes;
    std::vector<std::uint64_t> k;
    for (int lane = 0; lane < lanes; ++lane) k.push_back(prime_k + 2 * (lane - at));
    k.resize(at + 1 + trial % 2 * (lanes - at - 1));
    this->check_group(k, n);
  }
  EXPECT_GE(this->passes_, trials);
}

TYPED_TEST(lane_prp, partly_filled_groups_leave_unused_lanes_alone) {
  constexpr int lanes = TypeParam::lanes;
  SCOPED_TRACE(this->trace_);
  const std::uint32_t ns[] = {577, 613, 640, 703};
  for (const std::uint32_t n : ns) {
    for (int count = 1; count < lanes; ++count) {
      std::vector<std::uint64_t> k;
      for (int i = 0; i < count; ++i) k.push_back(random_k(this->gen_, n));
      this->check_group(k, n);
    }
  }
  EXPECT_EQ(this->lanes_checked_, static_cast<int>(std::size(ns)) * (lanes - 1) * lanes / 2);
}

TYPED_TEST(lane_prp, screen_chains_equal_repeated_mont_mul_squarings) {
  using E = TypeParam;
  constexpr int primes = E::lanes / screen_chain_count;
  SCOPED_TRACE(this->trace_);
  for (const std::uint32_t n : edge_ns) {
    // The greatest, the least and random k, as many at a time as the lanes
    // take.
    const std::uint64_t ks[] = {greatest_k(n), random_k(this->gen_, n), least_k(n),
                                random_k(this->gen_, n)};
    for (std::size_t first = 0; first < std::size(ks); first += primes) {
      const std::uint64_t* k = &ks[first];
      testing::Message which;
      which << "n = " << n << ", k =";
      for (int j = 0; j < primes; ++j) which << " " << k[j];
      SCOPED_TRACE(which);
      base_powers powers;
      prepare_base_powers(powers, *std::min_element(k, k + primes), n);
      std::array<std::array<residue704, screen_chain_count>, primes> start;
      std::array<residue704, primes> N;
      for (int j = 0; j < primes; ++j) {
        N[j] = make_modulus(k[j], n);
        for (int i = 0; i < screen_chain_count; ++i) {
          to_mont(start[j][i], powers.base_power[screen_chain_bases[i]].data(), numerator_limbs,
                  N[j]);
        }
      }
      residue704 untouched;
      untouched.fill(all_ones);
      base_powers cut = powers;
      for (const std::uint32_t squarings : {0u, 1u, 5u}) {
        SCOPED_TRACE(std::to_string(squarings) + " squarings");
        cut.remaining_squarings = squarings;
        std::array<candidate_residues, primes + 1> c;  // the last one a sentinel
        for (candidate_residues& r : c) {
          r.N = untouched;
          r.screen_residues.fill(untouched);
        }
        screen_chains_lanes<E>(c.data(), cut, k, n);
        for (int j = 0; j <= primes; ++j) {
          for (int i = 0; i < screen_chain_count; ++i) {
            const mp_limb_t a = base_values[screen_chain_bases[i]];
            if (j == primes) {
              ASSERT_EQ(c[j].screen_residues[a], untouched) << "candidate " << j << " written";
              continue;
            }
            residue704 want = start[j][i];
            for (std::uint32_t s = 0; s < squarings; ++s) {
              mont_mul_two_limb(want, want, want, N[j]);
            }
            ASSERT_EQ(hex(c[j].screen_residues[a]), hex(want))
                << "candidate " << j << ", base " << a;
          }
          for (const int other : {0, 1, 2, 4, 6, 8, 9, 10, 12}) {
            ASSERT_EQ(c[j].screen_residues[other], untouched) << "entry " << other << " written";
          }
          ASSERT_EQ(c[j].N, untouched) << "N of candidate " << j << " written";
        }
      }
      // The whole chains of the pair screen: a^(2^n) for a = 3, 5, 7, 11.
      std::array<candidate_residues, primes> c;
      screen_chains_lanes<E>(c.data(), powers, k, n);
      for (int j = 0; j < primes; ++j) {
        for (int i = 0; i < screen_chain_count; ++i) {
          const mp_limb_t a = base_values[screen_chain_bases[i]];
          mpz_value m, base, e, want;
          set_candidate(m.v, k[j], n);
          mpz_set_ui(base.v, a);
          mpz_setbit(e.v, n);
          mpz_powm(want.v, base.v, e.v, m.v);
          mpz_mul_2exp(want.v, want.v, 704);
          mpz_mod(want.v, want.v, m.v);
          ASSERT_EQ(hex(c[j].screen_residues[a]), hex(residue_of(want.v)))
              << "candidate " << j << ", base " << a << " to the 2^n";
        }
      }
    }
  }
}

}  // namespace
}  // namespace sorvek
