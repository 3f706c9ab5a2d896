// Both engines of sorvek-any's bands, lane by lane against GMP, over the
// emulated lane operations (every machine) and the intrinsics (where the
// CPU has them), on the lanes the program uses, for the bands that reach
// every digit-count shape of the engine's digits. The IFMA engine, 16
// lanes in two registers for the two smallest bands, 8 above:
//   128   3 digits, the fewest: s + kd = D, the reduction's top term in
//         the top column, and the n below 52 that the engine leaves out;
//   256   5 digits, R' = 2^4 * 2^256, the least headroom over 4N;
//   1088  21 digits, R' again 2^4 above 2^(64L), a middle size;
//   2048  40 digits, the most, whose columns sum the most products.
// The FMA engine, 8 lanes in two registers up to 448 bits, 4 above, in
// blocks of four columns:
//   128   3 digits, the fewest, on 8 lanes: s + kd = D, s below the
//         block, so that reduction products wait for q in their block, a
//         short last block (2D = 6), and the n below 51 that the engine
//         leaves out;
//   1216  24 digits, R' = 2^8 * 2^1216, little headroom over 4N, whole
//         blocks;
//   1664  33 digits, the fewest whose blocks loop over their full rows
//         (rolled_block_digits) and unroll only their edges;
//   2048  41 digits, the most, whose columns come nearest the bias
//         (fma_kernel.hpp), and a short last block.
// Per band: every reduction shape's group of the self-check (both ends of
// K's digit count, eight k per group) and the first and last n the engine
// takes. The moduli's digits, products and squares of operands anywhere
// in [0, 2N), in place, chains of squarings, t^k, the forms in and out,
// the intrinsics' digits against the emulation's, and the band's
// self-check (Fermat tests of full and partly filled groups, screens of
// two primes and of one) against the portable band tests.
#include "arith/band/band.hpp"
#include "arith/batch/lane_engine.hpp"
#include "arith/batch/lane_pow_k.hpp"
#include "candidate/band_candidate.hpp"
#include "candidate/band_candidate_lanes.hpp"
#include "lane_engines.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x62616e646c616e65;  // fixed so a failure can be replayed

using test_support::mpz_value;

// Each band on the lanes the program runs it with (band_lanes_for,
// fma_band_lanes_for): on the IFMA engine 32 for 128 bits, 16 for 256 and
// 8 above; on the FMA engine 16, 8 and 4.
template <int L>
using ifma_emulated_band =
    lane_engine<batch_engine::avx512_ifma, lane_ops::emulated, band_lanes_for(L), L>;
template <int L>
using ifma_intrinsics_band =
    lane_engine<batch_engine::avx512_ifma, lane_ops::intrinsics, band_lanes_for(L), L>;
template <int L>
using fma_emulated_band =
    lane_engine<batch_engine::avx2_fma, lane_ops::emulated, fma_band_lanes_for(L), L>;
template <int L>
using fma_intrinsics_band =
    lane_engine<batch_engine::avx2_fma, lane_ops::intrinsics, fma_band_lanes_for(L), L>;

// On the IFMA engine, band 27 (34 digits) is the rolled square with a
// block of columns across column D and a short last block; band 32 (40
// digits) has neither. On the FMA engine, band 8 (11 digits) is the one
// whose square doubles its digits in a register on a single register's
// lanes, K's digits held in registers (fma_kernel.hpp).
#if defined(__x86_64__)
using band_engines =
    testing::Types<ifma_emulated_band<2>, ifma_emulated_band<4>, ifma_emulated_band<17>,
                   ifma_emulated_band<27>, ifma_emulated_band<32>, ifma_intrinsics_band<2>,
                   ifma_intrinsics_band<4>, ifma_intrinsics_band<17>, ifma_intrinsics_band<27>,
                   ifma_intrinsics_band<32>, fma_emulated_band<2>, fma_emulated_band<4>,
                   fma_emulated_band<8>, fma_emulated_band<19>, fma_emulated_band<26>,
                   fma_emulated_band<32>, fma_intrinsics_band<2>, fma_intrinsics_band<4>,
                   fma_intrinsics_band<8>, fma_intrinsics_band<19>, fma_intrinsics_band<26>,
                   fma_intrinsics_band<32>>;
#else
using band_engines =
    testing::Types<ifma_emulated_band<2>, ifma_emulated_band<4>, ifma_emulated_band<17>,
                   ifma_emulated_band<27>, ifma_emulated_band<32>, fma_emulated_band<2>,
                   fma_emulated_band<4>, fma_emulated_band<8>, fma_emulated_band<19>,
                   fma_emulated_band<26>, fma_emulated_band<32>>;
#endif

struct band_engine_names {
  template <class E>
  static std::string GetName(int) {
    return std::string(E::engine == batch_engine::avx2_fma ? "fma_" : "ifma_") +
           (E::ops == lane_ops::emulated ? "emulated_" : "intrinsics_") +
           std::to_string(64 * E::limbs) + "_" + std::to_string(E::lanes);
  }
};

// The value of one lane from its digits, each checked to be a whole number
// below 2^digit_bits.
template <class E>
void lane_value(mpz_t r, const typename E::residue& a, int lane) {
  mpz_set_ui(r, 0);
  for (int i = E::digits - 1; i >= 0; --i) {
    const std::uint64_t d = static_cast<std::uint64_t>(a.digit[i][lane]);
    EXPECT_EQ(static_cast<typename E::digit_type>(d), a.digit[i][lane])
        << "digit " << i << " of lane " << lane << " is not whole";
    EXPECT_LE(d, E::layout::mask) << "digit " << i << " of lane " << lane;
    mpz_mul_2exp(r, r, E::digit_bits);
    mpz_add_ui(r, r, d);
  }
}

template <class E>
void set_lane_value(typename E::residue& a, int lane, const mpz_t v) {
  mpz_value rest, digit;
  mpz_set(rest.v, v);
  for (int i = 0; i < E::digits; ++i) {
    mpz_fdiv_r_2exp(digit.v, rest.v, E::digit_bits);
    a.digit[i][lane] = static_cast<typename E::digit_type>(mpz_get_ui(digit.v));
    mpz_fdiv_q_2exp(rest.v, rest.v, E::digit_bits);
  }
  ASSERT_EQ(mpz_sgn(rest.v), 0);
}

struct band_group {
  std::uint32_t n;
  std::vector<std::uint64_t> k;  // one per lane
};

// The self-check's group of every shape of the band, then the first and
// last n the engine takes with k from both ends of the band; past eight
// lanes the same k again, every other eight in reverse order, on fewer
// than eight the eight in groups of the lanes.
template <class E>
std::vector<band_group> band_groups() {
  constexpr int L = E::limbs;
  std::vector<band_group> groups;
  const auto add = [&](std::uint32_t n, const std::array<std::uint64_t, 8>& k) {
    for (int first = 0; first < 8; first += E::lanes) {
      band_group g{n, std::vector<std::uint64_t>(E::lanes)};
      for (int j = 0; j < E::lanes; ++j) {
        g.k[j] = first + j < 8 ? k[first + j] : (j / 8) % 2 == 0 ? k[j % 8] : k[7 - j % 8];
      }
      groups.push_back(g);
    }
  };
  for (int i = 0; i < E::shapes.count; ++i) {
    const band_check_group g = band_check_group_for<E::digit_bits, L>(E::shapes.shape[i]);
    add(g.n, g.k);
  }
  for (const std::uint32_t n : {E::least_n, band::greatest_n(L)}) {
    const std::uint64_t lo = band::least_k(L, n), hi = band::greatest_k(L, n);
    std::array<std::uint64_t, 8> k;
    for (int j = 0; j < 8; ++j) k[j] = j % 2 == 0 ? std::min(hi, lo + 2 * j) : hi - 2 * (j / 2);
    if (hi == 1) k.fill(1);
    add(n, k);
  }
  return groups;
}

template <class E>
class band_lanes : public testing::Test {
 protected:
  using residue = typename E::residue;
  static constexpr int lanes = E::lanes;

  void SetUp() override {
    test_support::skip_unless_runs_here<E>();
    if (IsSkipped()) return;
    gmp_randinit_default(state_);
    gmp_randseed_ui(state_, static_cast<unsigned long>(seed));
    ready_ = true;
  }
  void TearDown() override {
    if (ready_) gmp_randclear(state_);
  }

  // f() for each group, with m_, N_ and r_inverse_ set for it.
  template <class F>
  void for_each_group(F&& f) {
    SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
    for (const band_group& g : band_groups<E>()) {
      SCOPED_TRACE(testing::Message() << "n = " << g.n << ", k from " << g.k.front()
                                      << " to " << g.k.back());
      ASSERT_EQ(static_cast<int>(g.k.size()), lanes);
      m_ = E::make_modulus(g.k.data(), lanes, g.n);
      for (int lane = 0; lane < lanes; ++lane) {
        test_support::set_candidate(N_[lane].v, g.k[lane], g.n);
        mpz_set_ui(r_inverse_[lane].v, 0);
        mpz_setbit(r_inverse_[lane].v, E::radix_bits);
        ASSERT_NE(mpz_invert(r_inverse_[lane].v, r_inverse_[lane].v, N_[lane].v), 0);
      }
      f(g);
      if (HasFatalFailure()) return;
    }
  }

  void random_operands(residue& a) {
    mpz_value v;
    for (int lane = 0; lane < lanes; ++lane) {
      test_support::pick_operand(v.v, N_[lane].v, gen_, state_);
      set_lane_value<E>(a, lane, v.v);
    }
  }

  // Whether every lane of got is below 2N and x^e*R'^(1-e) mod N for the
  // lane's x in a and e = exponent(e, lane); for b, x*y/R' with the lane's
  // y in b.
  template <class F>
  testing::AssertionResult lanes_match(const residue& got, const residue& a, const residue* b,
                                       F&& exponent) {
    for (int lane = 0; lane < lanes; ++lane) {
      mpz_value x, e, want, value, two_n, r_part, e1;
      lane_value<E>(x.v, a, lane);
      lane_value<E>(value.v, got, lane);
      if (b != nullptr) {
        mpz_value y;
        lane_value<E>(y.v, *b, lane);
        mpz_mul(want.v, x.v, y.v);
        mpz_set_ui(e.v, 2);
      } else {
        exponent(e.v, lane);
        mpz_powm(want.v, x.v, e.v, N_[lane].v);
      }
      mpz_sub_ui(e1.v, e.v, 1);
      mpz_powm(r_part.v, r_inverse_[lane].v, e1.v, N_[lane].v);
      mpz_mul(want.v, want.v, r_part.v);
      mpz_mod(want.v, want.v, N_[lane].v);
      mpz_mul_2exp(two_n.v, N_[lane].v, 1);
      if (mpz_cmp(value.v, two_n.v) >= 0) {
        return testing::AssertionFailure() << "lane " << lane << " not below 2N";
      }
      mpz_mod(value.v, value.v, N_[lane].v);
      if (mpz_cmp(value.v, want.v) != 0) return testing::AssertionFailure() << "lane " << lane;
    }
    return testing::AssertionSuccess();
  }

  testing::AssertionResult product_matches(const residue& got, const residue& a,
                                           const residue& b) {
    return lanes_match(got, a, &b, [](mpz_t, int) {});
  }

  std::mt19937_64 gen_{seed};
  gmp_randstate_t state_;
  bool ready_ = false;
  typename E::modulus m_;
  std::array<mpz_value, lanes> N_, r_inverse_;
};

TYPED_TEST_SUITE(band_lanes, band_engines, band_engine_names);

TYPED_TEST(band_lanes, every_shape_is_reached_and_digits_give_the_modulus) {
  using E = TypeParam;
  std::vector<bool> reached(E::shapes.count);
  this->for_each_group([&](const band_group& g) {
    const auto& m = this->m_;
    for (int i = 0; i < E::shapes.count; ++i) {
      reached[i] = reached[i] || (E::shapes.shape[i].s == m.s && E::shapes.shape[i].kd == m.k_digits);
    }
    for (int lane = 0; lane < E::lanes; ++lane) {
      mpz_value K;
      for (int j = lane_max_k_digits - 1; j >= 0; --j) {
        const std::uint64_t d = static_cast<std::uint64_t>(m.k_digit[j][lane]);
        ASSERT_EQ(static_cast<typename E::digit_type>(d), m.k_digit[j][lane]);
        ASSERT_LE(d, E::layout::mask);
        if (j >= m.k_digits) {
          ASSERT_EQ(d, 0u);
        }
        mpz_mul_2exp(K.v, K.v, E::digit_bits);
        mpz_add_ui(K.v, K.v, d);
      }
      mpz_mul_2exp(K.v, K.v, E::digit_bits * m.s);
      mpz_add_ui(K.v, K.v, 1);
      ASSERT_EQ(mpz_cmp(K.v, this->N_[lane].v), 0) << "lane " << lane;
      ASSERT_EQ(band::band_of(g.k[lane], g.n), E::limbs) << "lane " << lane;
    }
  });
  for (int i = 0; i < E::shapes.count; ++i) {
    EXPECT_TRUE(reached[i]) << "shape s = " << E::shapes.shape[i].s
                            << ", kd = " << E::shapes.shape[i].kd;
  }
}

TYPED_TEST(band_lanes, products_squares_and_in_place_results_match_mpz) {
  using E = TypeParam;
  this->for_each_group([&](const band_group&) {
    for (int trial = 0; trial < 40; ++trial) {
      typename E::residue a, b, got, in_place;
      this->random_operands(a);
      this->random_operands(b);
      E::mul(got, a, b, this->m_);
      ASSERT_TRUE(this->product_matches(got, a, b)) << "mul";
      // Only the digits compare: four lanes of an odd D leave padding
      // after them, which no kernel writes.
      in_place = a;
      E::mul(in_place, in_place, b, this->m_);
      ASSERT_EQ(0, std::memcmp(in_place.digit, got.digit, sizeof got.digit)) << "mul, r = a";
      in_place = b;
      E::mul(in_place, a, in_place, this->m_);
      ASSERT_EQ(0, std::memcmp(in_place.digit, got.digit, sizeof got.digit)) << "mul, r = b";
      E::square(got, a, this->m_);
      ASSERT_TRUE(this->product_matches(got, a, a)) << "square";
      in_place = a;
      E::square(in_place, in_place, this->m_);
      ASSERT_EQ(0, std::memcmp(in_place.digit, got.digit, sizeof got.digit)) << "square, r = a";
    }
  });
}

TYPED_TEST(band_lanes, chains_of_squarings_and_powers_match_mpz) {
  using E = TypeParam;
  this->for_each_group([&](const band_group&) {
    typename E::residue a;
    this->random_operands(a);
    for (const std::uint32_t count : {1u, 2u, 29u}) {
      typename E::residue got = a;
      E::square_repeatedly(got, count, this->m_);
      ASSERT_TRUE(this->lanes_match(got, a, nullptr, [&](mpz_t e, int) {
        mpz_set_ui(e, 0);
        mpz_setbit(e, count);
      })) << count << " squarings";
    }
    typename E::residue power;
    lane_pow_k<E>(power, a, this->m_);
    ASSERT_TRUE(this->lanes_match(power, a, nullptr, [&](mpz_t e, int lane) {
      mpz_import(e, 1, -1, sizeof(std::uint64_t), 0, 0, &this->m_.k[lane]);
    })) << "t^k";
  });
}

TYPED_TEST(band_lanes, forms_in_and_out_are_exact_and_fully_reduced) {
  // Out: a*2^-(radix_bits - 64L) mod N below N, the band's Montgomery form
  // at R = 2^(64L); in from that residue and from a numerator v*R.
  using E = TypeParam;
  constexpr int L = E::limbs;
  this->for_each_group([&](const band_group&) {
    for (int trial = 0; trial < 10; ++trial) {
      typename E::residue a;
      this->random_operands(a);
      for (int lane = 0; lane < E::lanes; ++lane) {
        const mpz_t& N = this->N_[lane].v;
        mpz_value v, want, got;
        lane_value<E>(v.v, a, lane);
        mpz_mul(want.v, v.v, this->r_inverse_[lane].v);
        mpz_mul_2exp(want.v, want.v, 64 * L);
        mpz_mod(want.v, want.v, N);
        std::array<mp_limb_t, L> out;
        E::from_form(out, a, lane, this->m_.N[lane]);
        test_support::set_limbs(got.v, out.data(), L);
        ASSERT_EQ(mpz_cmp(got.v, want.v), 0) << "out of lane " << lane;

        typename E::residue back{};
        E::to_form(back, lane, out.data(), L, this->m_.N[lane]);
        mpz_value in, reduced;
        lane_value<E>(in.v, back, lane);
        mpz_mod(reduced.v, v.v, N);
        ASSERT_EQ(mpz_cmp(in.v, reduced.v), 0) << "in from the residue, lane " << lane;
        band::double_residue<L> numerator{};
        std::copy(out.begin(), out.end(), numerator.begin() + L);
        E::to_form(back, lane, numerator.data(), 2 * L, this->m_.N[lane]);
        lane_value<E>(in.v, back, lane);
        mpz_mul_2exp(want.v, got.v, E::radix_bits);
        mpz_mod(want.v, want.v, N);
        ASSERT_EQ(mpz_cmp(in.v, want.v), 0) << "in from a numerator, lane " << lane;
      }
    }
  });
}

TYPED_TEST(band_lanes, intrinsics_give_the_emulated_digits) {
  using E = TypeParam;
  using twin = lane_engine<E::engine, lane_ops::emulated, E::lanes, E::limbs>;
  if (E::ops == lane_ops::emulated) GTEST_SKIP() << "the emulation is the reference here";
  this->for_each_group([&](const band_group&) {
    typename E::residue a, b, got, want;
    this->random_operands(a);
    this->random_operands(b);
    E::mul(got, a, b, this->m_);
    twin::mul(want, a, b, this->m_);
    ASSERT_EQ(0, std::memcmp(got.digit, want.digit, sizeof got.digit)) << "mul";
    got = a;
    want = a;
    E::square_repeatedly(got, 5, this->m_);
    twin::square_repeatedly(want, 5, this->m_);
    ASSERT_EQ(0, std::memcmp(got.digit, want.digit, sizeof got.digit)) << "5 squarings";
  });
}

TYPED_TEST(band_lanes, self_check_gives_the_portable_band_results) {
  // The band's Fermat tests and screen chains through the lanes, full and
  // partly filled, leave exactly the portable tests' verdicts and limbs.
  using E = TypeParam;
  const std::vector<mp_limb_t> lanes = band_check_results<E::limbs, E>();
  const std::vector<mp_limb_t> portable = band_check_results<E::limbs, void>();
  ASSERT_EQ(lanes.size(), portable.size());
  EXPECT_TRUE(lanes == portable);
}

}  // namespace
}  // namespace sorvek
