// prp_test_ifma and screen_chains_ifma, for both renderings of the lane
// operations (the emulation on every machine, the intrinsics where the CPU
// and OS have them), against the scalar prp_test and mont_mul and against
// GMP: the verdicts, the N and the residue of 2^(2^n) left for the pair
// screen, for full and partly filled batches of eight different k, at the
// n where the reduction changes shape (612/613, 623/624, 675/676, the ends
// of each shape) and at k at the top of the band; and the screen's chains
// of one and of two probable primes.
#include "candidate/prp_ifma.hpp"
#include "candidate/screen_chains_ifma.hpp"

#include "arith/cpu_features.hpp"
#include "arith/modulus.hpp"
#include "arith/scalar/mont_form.hpp"
#include "arith/scalar/mont_mul.hpp"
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

constexpr std::uint64_t seed = 0x736f72766b696670;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::greatest_k;
using test_support::hex;
using test_support::least_k;
using test_support::mpz_value;
using test_support::random_k;
using test_support::residue_of;
using test_support::set_candidate;

constexpr int lanes = ifma_wide_lanes;

bool is_probable_prime(std::uint64_t k, std::uint32_t n) {
  mpz_value N;
  set_candidate(N.v, k, n);
  return mpz_probab_prime_p(N.v, 25) != 0;
}

// The least odd k >= start for which k*2^n+1 is prime.
std::uint64_t next_prime_k(std::uint64_t start, std::uint32_t n) {
  std::uint64_t k = start | 1;
  while (!is_probable_prime(k, n)) k += 2;
  return k;
}

// prp_test with the portable kernel and the shape of n: the reference.
bool scalar_prp_test(candidate_residues& c, const base_powers& powers, std::uint64_t k,
                     std::uint32_t n) {
  return shape_for(n) == modulus_shape::one_limb
             ? prp_test<modulus_shape::one_limb>(c, powers, k, n)
             : prp_test<modulus_shape::two_limb>(c, powers, k, n);
}

// The n where the IFMA reduction changes: the ends of each shape, K's
// digit shift moving (623/624, 675/676) and its third digit (612/613).
const std::uint32_t edge_ns[] = {577, 612, 613, 623, 624, 639, 640, 675, 676, 703};

template <ifma_ops o>
struct rendering {
  static constexpr ifma_ops ops = o;
};
#if defined(__x86_64__)
using renderings = testing::Types<rendering<ifma_ops::emulated>, rendering<ifma_ops::avx512>>;
#else
using renderings = testing::Types<rendering<ifma_ops::emulated>>;
#endif

struct rendering_names {
  template <typename T>
  static std::string GetName(int) {
    return T::ops == ifma_ops::emulated ? "emulated" : "avx512";
  }
};

template <typename R>
class ifma_prp : public testing::Test {
 protected:
  void SetUp() override {
    if (R::ops != ifma_ops::emulated && !cpu_has_avx512_ifma()) {
      GTEST_SKIP() << "this CPU or OS lacks AVX512F, AVX512IFMA or AVX512VL (or the OS does "
                      "not save the ZMM state); the emulated lanes run these cases";
    }
  }

  // Tests k in one batch of a run that starts at the least of them and
  // holds each lane to prp_test and to GMP's verdict.
  void check_batch(const std::vector<std::uint64_t>& k, std::uint32_t n) {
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
    const std::array<bool, lanes> got = prp_test_ifma<R::ops>(c.data(), powers, k.data(), count, n);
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
      ASSERT_EQ(hex(c[lane].screen_residues[2]), hex(scalar.screen_residues[2]));
      ++lanes_checked_;
      if (want) ++passes_;
    }
    EXPECT_EQ(c[lanes].N, sentinel) << "written past the batch";
  }

  std::mt19937_64 gen_{seed};
  int lanes_checked_ = 0;
  int passes_ = 0;
  const std::string trace_ = (testing::Message() << "seed 0x" << std::hex << seed).GetString();
};

TYPED_TEST_SUITE(ifma_prp, renderings, rendering_names);

TYPED_TEST(ifma_prp, known_prime_passes_beside_composites) {
  // 141*2^640+1 is prime; 143 = 11*13 and 2^640+1 (n not a power of 2) are not.
  this->check_batch({141, 1, 143, 145, 147, 149, 151, 153}, 640);
  this->check_batch({143, 141}, 640);
  EXPECT_EQ(this->passes_, 2);
}

TYPED_TEST(ifma_prp, full_batches_at_edge_and_random_n_match_prp_test) {
  SCOPED_TRACE(this->trace_);
  std::vector<std::uint32_t> ns(std::begin(edge_ns), std::end(edge_ns));
  std::uniform_int_distribution<std::uint32_t> pick_n(577, 703);
  for (int i = 0; i < 6; ++i) ns.push_back(pick_n(this->gen_));
  for (const std::uint32_t n : ns) {
    // The ends of k's range in one batch: lanes of different bit lengths.
    std::vector<std::uint64_t> k = {least_k(n), greatest_k(n)};
    while (k.size() < lanes) k.push_back(random_k(this->gen_, n));
    this->check_batch(k, n);
    // k at the top of the band: the most digits K can have.
    const std::uint64_t top_span = std::min<std::uint64_t>(512, (greatest_k(n) - least_k(n)) / 2 + 1);
    k.clear();
    while (k.size() < lanes) k.push_back(greatest_k(n) - 2 * (this->gen_() % top_span));
    this->check_batch(k, n);
  }
  EXPECT_EQ(this->lanes_checked_, 2 * lanes * static_cast<int>(ns.size()));
}

TYPED_TEST(ifma_prp, primes_pass_in_any_lane_of_full_and_partly_filled_batches) {
  SCOPED_TRACE(this->trace_);
  std::uniform_int_distribution<std::uint32_t> pick_n(577, 690);
  for (int trial = 0; trial < lanes; ++trial) {
    const std::uint32_t n = trial < 3 ? edge_ns[2 * trial + 1] : pick_n(this->gen_);
    const std::uint64_t room = greatest_k(n) - least_k(n);
    const std::uint64_t start = least_k(n) + this->gen_() % (room - (std::uint64_t{1} << 20));
    const std::uint64_t prime_k = next_prime_k(start, n);
    // Consecutive odd k as the search hands them over: mostly composite,
    // the prime in lane `trial`, the batch filled up to it or beyond.
    std::vector<std::uint64_t> k;
    for (int lane = 0; lane < lanes; ++lane) k.push_back(prime_k + 2 * (lane - trial));
    k.resize(trial + 1 + trial % 2 * (lanes - trial - 1));
    this->check_batch(k, n);
  }
  EXPECT_GE(this->passes_, lanes);
}

TYPED_TEST(ifma_prp, partly_filled_batches_leave_unused_lanes_alone) {
  SCOPED_TRACE(this->trace_);
  for (const std::uint32_t n : {577u, 613u, 703u}) {
    for (int count = 1; count < lanes; ++count) {
      std::vector<std::uint64_t> k;
      for (int i = 0; i < count; ++i) k.push_back(random_k(this->gen_, n));
      this->check_batch(k, n);
    }
  }
  EXPECT_EQ(this->lanes_checked_, 3 * (lanes - 1) * lanes / 2);
}

TYPED_TEST(ifma_prp, screen_chains_of_one_and_two_primes_equal_mont_mul_squarings) {
  SCOPED_TRACE(this->trace_);
  for (const std::uint32_t n : edge_ns) {
    // Two different k in the eight lanes, the greater first; then each alone.
    const std::uint64_t pair[2] = {greatest_k(n), random_k(this->gen_, n)};
    SCOPED_TRACE("n = " + std::to_string(n) + ", k = " + std::to_string(pair[0]) + ", " +
                 std::to_string(pair[1]));
    base_powers powers;
    prepare_base_powers(powers, std::min(pair[0], pair[1]), n);
    std::array<std::array<residue704, screen_chain_count>, 2> start;
    std::array<residue704, 2> N;
    for (int j = 0; j < 2; ++j) {
      N[j] = make_modulus(pair[j], n);
      for (int i = 0; i < screen_chain_count; ++i) {
        to_mont(start[j][i], powers.base_power[screen_chain_bases[i]].data(), numerator_limbs,
                N[j]);
      }
    }
    residue704 untouched;
    untouched.fill(all_ones);
    base_powers cut = powers;
    for (const int count : {2, 1}) {
      for (const std::uint32_t squarings : {0u, 1u, 5u}) {
        SCOPED_TRACE(std::to_string(count) + " primes, " + std::to_string(squarings) +
                     " squarings");
        cut.remaining_squarings = squarings;
        std::array<candidate_residues, 3> c;  // the last one a sentinel
        for (candidate_residues& r : c) {
          r.N = untouched;
          r.screen_residues.fill(untouched);
        }
        screen_chains_ifma<TypeParam::ops>(c.data(), cut, pair, count, n);
        for (int j = 0; j < 3; ++j) {
          for (int i = 0; i < screen_chain_count; ++i) {
            const mp_limb_t a = base_values[screen_chain_bases[i]];
            if (j >= count) {
              ASSERT_EQ(c[j].screen_residues[a], untouched) << "candidate " << j << " written";
              continue;
            }
            residue704 want = start[j][i];
            for (std::uint32_t s = 0; s < squarings; ++s) mont_mul_two_limb(want, want, want, N[j]);
            ASSERT_EQ(hex(c[j].screen_residues[a]), hex(want)) << "candidate " << j << ", base " << a;
          }
          for (const int other : {0, 1, 2, 4, 6, 8, 9, 10, 12}) {
            ASSERT_EQ(c[j].screen_residues[other], untouched) << "entry " << other << " written";
          }
          ASSERT_EQ(c[j].N, untouched) << "N of candidate " << j << " written";
        }
      }
    }
    // The whole chains of the pair screen: a^(2^n) for a = 3, 5, 7, 11.
    std::array<candidate_residues, 2> c;
    screen_chains_ifma<TypeParam::ops>(c.data(), powers, pair, 2, n);
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < screen_chain_count; ++i) {
        const mp_limb_t a = base_values[screen_chain_bases[i]];
        mpz_value m, base, e, want;
        set_candidate(m.v, pair[j], n);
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

}  // namespace
}  // namespace sorvek
