// The engines' arithmetic, lane by lane against GMP, for every engine and
// width over both renderings of its lane operations (lane_engines.hpp):
// the moduli's digits of K and their count per group, products and squares
// a*b/R' mod N for operands anywhere in [0, 2N) (the partly reduced range
// the kernels accept), in-place results, chains of squarings and the
// per-lane power t^k, the intrinsics' digits against the emulation's, and
// the ways into and out of the form, whose results must be the fully
// reduced limbs that mont_mul gives.
//
// Every group holds different k with the same n: the least and the greatest
// k of n and random ones, k at the top of the band, and small k only. The n
// are those where either engine's reduction changes: the ends of each shape
// (577, 639, 640, 703), where the digit shift of K moves (611/612 and
// 662/663 for 51-bit digits, 623/624 and 675/676 for 52-bit ones) and where
// K gets a third digit (599/600, 612/613). Within a group each lane draws
// its own operand class, so lanes at 0, near N and near 2N run side by side
// with random ones.
#include "arith/batch/lane_pow_k.hpp"
#include "arith/modulus.hpp"
#include "arith/scalar/mont_mul.hpp"
#include "lane_engines.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b6c616e;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::greatest_k;
using test_support::hex;
using test_support::least_k;
using test_support::mpz_value;
using test_support::pick_operand;
using test_support::random_k;
using test_support::residue_of;
using test_support::set_candidate;
using test_support::set_limbs;

// The value of one lane, summed by GMP from the digits, each checked to be
// a whole number below 2^digit_bits.
template <class E>
void lane_value(mpz_t r, const typename E::residue& a, int lane) {
  mpz_set_ui(r, 0);
  for (int i = lane_digit_count - 1; i >= 0; --i) {
    const auto d = a.digit[i][lane];
    if constexpr (std::is_floating_point_v<decltype(d)>) {
      EXPECT_GE(d, 0) << "digit " << i << " of lane " << lane;
      if (d < 0) return;
    }
    const auto u = static_cast<std::uint64_t>(d);
    EXPECT_TRUE(static_cast<decltype(d)>(u) == d && u <= E::layout::mask)
        << "digit " << i << " of lane " << lane << " is " << d;
    mpz_mul_2exp(r, r, E::digit_bits);
    mpz_add_ui(r, r, static_cast<unsigned long>(u));
  }
}

// Lane `lane` of a = v, for 0 <= v < R'.
template <class E>
void set_lane_value(typename E::residue& a, int lane, const mpz_t v) {
  mpz_value rest, digit;
  mpz_set(rest.v, v);
  for (int i = 0; i < lane_digit_count; ++i) {
    mpz_fdiv_r_2exp(digit.v, rest.v, E::digit_bits);
    a.digit[i][lane] = static_cast<typename E::digit_type>(mpz_get_ui(digit.v));
    mpz_fdiv_q_2exp(rest.v, rest.v, E::digit_bits);
  }
  ASSERT_EQ(mpz_sgn(rest.v), 0);
}

// The GMP side for one lane's modulus.
struct lane_reference {
  mpz_value N, r_inverse;  // 1/R' mod N

  void set(std::uint64_t k, std::uint32_t n, int radix_bits) {
    set_candidate(N.v, k, n);
    mpz_set_ui(r_inverse.v, 1);
    mpz_mul_2exp(r_inverse.v, r_inverse.v, radix_bits);
    ASSERT_NE(mpz_invert(r_inverse.v, r_inverse.v, N.v), 0);
  }
};

struct group_case {
  std::uint32_t n;
  std::vector<std::uint64_t> k;  // one per lane
};

const std::uint32_t edge_ns[] = {577, 599, 600, 611, 612, 613, 623, 624,
                                 639, 640, 662, 663, 675, 676, 703};

// Groups for the n named above and for random n of both shapes; each lane
// has its own k.
std::vector<group_case> group_cases(std::mt19937_64& gen, int lanes, int random_count) {
  std::vector<std::uint32_t> ns(std::begin(edge_ns), std::end(edge_ns));
  std::uniform_int_distribution<std::uint32_t> pick_n(least_n, greatest_n);
  for (int i = 0; i < random_count; ++i) ns.push_back(pick_n(gen));
  std::vector<group_case> cases;
  for (const std::uint32_t n : ns) {
    group_case edges{n, {least_k(n), greatest_k(n)}}, top{n, {greatest_k(n)}}, small{n, {}};
    while (static_cast<int>(edges.k.size()) < lanes) edges.k.push_back(random_k(gen, n));
    // k at the top of the band: the most digits K can have.
    const std::uint64_t top_span =
        std::min<std::uint64_t>(1024, (greatest_k(n) - least_k(n)) / 2 + 1);
    while (static_cast<int>(top.k.size()) < lanes) {
      top.k.push_back(greatest_k(n) - 2 * (gen() % top_span));
    }
    // Only small k: K may need fewer digits than n allows, and the kernels
    // then use fewer.
    small.k.push_back(least_k(n));
    while (static_cast<int>(small.k.size()) < lanes) {
      small.k.push_back(std::min(greatest_k(n), least_k(n) + 2 * (gen() % 4096)));
    }
    cases.push_back(edges);
    std::shuffle(edges.k.begin(), edges.k.end(), gen);
    cases.push_back(edges);
    cases.push_back(top);
    cases.push_back(small);
  }
  return cases;
}

std::string describe(const group_case& b) {
  testing::Message s;
  s << "n = " << b.n << ", k =";
  for (const std::uint64_t k : b.k) s << " " << k;
  return s.GetString();
}

template <class E>
class lane_arith : public testing::Test {
 protected:
  static constexpr int lanes = E::lanes;
  using residue = typename E::residue;
  using modulus = typename E::modulus;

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

  void start_group(const group_case& b, int count = lanes) {
    m_ = E::make_modulus(b.k.data(), count, b.n);
    for (int lane = 0; lane < lanes; ++lane) {
      ref_[lane].set(b.k[lane < count ? lane : 0], b.n, E::radix_bits);
    }
  }

  // f(b) for each case of group_cases, with m_ and ref_ set for it; stops
  // at a fatal failure.
  template <class F>
  void for_each_group(int random_count, F&& f) {
    SCOPED_TRACE(trace_);
    for (const group_case& b : group_cases(gen_, lanes, random_count)) {
      SCOPED_TRACE(describe(b));
      start_group(b);
      f(b);
      if (HasFatalFailure()) return;
    }
  }

  void random_operands(residue& a) {
    mpz_value v;
    for (int lane = 0; lane < lanes; ++lane) {
      pick_operand(v.v, ref_[lane].N.v, gen_, state_);
      set_lane_value<E>(a, lane, v.v);
    }
  }

  // Whether every lane of got is below 2N and congruent to x*y/R' mod N.
  testing::AssertionResult lanes_match(const residue& got, const residue& a, const residue& b) {
    for (int lane = 0; lane < lanes; ++lane) {
      mpz_value x, y, want, value, two_n, reduced;
      lane_value<E>(x.v, a, lane);
      lane_value<E>(y.v, b, lane);
      lane_value<E>(value.v, got, lane);
      mpz_mul(want.v, x.v, y.v);
      mpz_mul(want.v, want.v, ref_[lane].r_inverse.v);
      mpz_mod(want.v, want.v, ref_[lane].N.v);
      mpz_mul_2exp(two_n.v, ref_[lane].N.v, 1);
      mpz_mod(reduced.v, value.v, ref_[lane].N.v);
      if (mpz_cmp(value.v, two_n.v) >= 0 || mpz_cmp(reduced.v, want.v) != 0) {
        char* x_text = mpz_get_str(nullptr, 16, x.v);
        char* y_text = mpz_get_str(nullptr, 16, y.v);
        char* got_text = mpz_get_str(nullptr, 16, value.v);
        char* want_text = mpz_get_str(nullptr, 16, want.v);
        auto failure = testing::AssertionFailure()
                       << "lane " << lane << ": x = 0x" << x_text << "\ny = 0x" << y_text
                       << "\ngot 0x" << got_text << "\nwant 0x" << want_text << " mod N, below 2N";
        for (char* p : {x_text, y_text, got_text, want_text}) free(p);
        return failure;
      }
    }
    return testing::AssertionSuccess();
  }

  // Whether every lane of got is below 2N and congruent to v^e*R' for a
  // the form v*R' of v: a^e * R'^(1 - e) mod N.
  testing::AssertionResult power_matches(const residue& got, const residue& a,
                                         const std::vector<mpz_value>& e) {
    for (int lane = 0; lane < lanes; ++lane) {
      mpz_value v, want, value, e1, r_part, two_n;
      lane_value<E>(v.v, a, lane);
      lane_value<E>(value.v, got, lane);
      mpz_powm(want.v, v.v, e[lane].v, ref_[lane].N.v);
      mpz_sub_ui(e1.v, e[lane].v, 1);
      mpz_powm(r_part.v, ref_[lane].r_inverse.v, e1.v, ref_[lane].N.v);
      mpz_mul(want.v, want.v, r_part.v);
      mpz_mod(want.v, want.v, ref_[lane].N.v);
      mpz_mul_2exp(two_n.v, ref_[lane].N.v, 1);
      if (mpz_cmp(value.v, two_n.v) >= 0) {
        return testing::AssertionFailure() << "lane " << lane << " not below 2N";
      }
      mpz_mod(value.v, value.v, ref_[lane].N.v);
      if (mpz_cmp(value.v, want.v) != 0) {
        char* e_text = mpz_get_str(nullptr, 16, e[lane].v);
        auto failure = testing::AssertionFailure() << "lane " << lane << ", exponent 0x" << e_text;
        free(e_text);
        return failure;
      }
    }
    return testing::AssertionSuccess();
  }

  testing::AssertionResult power_k_matches(const residue& got, const residue& a) {
    std::vector<mpz_value> e(lanes);
    for (int lane = 0; lane < lanes; ++lane) {
      mpz_import(e[lane].v, 1, -1, sizeof(std::uint64_t), 0, 0, &m_.k[lane]);
    }
    return power_matches(got, a, e);
  }

  std::mt19937_64 gen_{seed};
  gmp_randstate_t state_;
  bool ready_ = false;
  modulus m_;
  std::array<lane_reference, lanes> ref_;
  const std::string trace_ = (testing::Message() << "seed 0x" << std::hex << seed).GetString();
};

TYPED_TEST_SUITE(lane_arith, test_support::lane_engines, test_support::lane_engine_names);

TYPED_TEST(lane_arith, modulus_digits_give_k_times_2_to_the_n) {
  using E = TypeParam;
  this->for_each_group(20, [&](const group_case& b) {
    const auto& m = this->m_;
    ASSERT_LE(m.k_digits, E::layout::k_digits(b.n));
    int needed = 1;
    for (int lane = 0; lane < E::lanes; ++lane) {
      mpz_value K;
      for (int j = lane_max_k_digits - 1; j >= 0; --j) {
        const auto d = static_cast<std::uint64_t>(m.k_digit[j][lane]);
        ASSERT_EQ(static_cast<typename E::digit_type>(d), m.k_digit[j][lane]) << "digit " << j;
        if (j >= m.k_digits) {
          ASSERT_EQ(d, 0u) << "digit " << j;
        }
        ASSERT_LE(d, E::layout::mask) << "digit " << j;
        mpz_mul_2exp(K.v, K.v, E::digit_bits);
        mpz_add_ui(K.v, K.v, static_cast<unsigned long>(d));
      }
      needed = std::max(needed, static_cast<int>((mpz_sizeinbase(K.v, 2) + E::digit_bits - 1) /
                                                 E::digit_bits));
      mpz_mul_2exp(K.v, K.v, E::digit_bits * m.s);
      mpz_add_ui(K.v, K.v, 1);
      ASSERT_EQ(mpz_cmp(K.v, this->ref_[lane].N.v), 0) << "lane " << lane;
      ASSERT_EQ(m.N[lane], make_modulus(b.k[lane], b.n)) << "lane " << lane;
    }
    ASSERT_EQ(m.k_digits, needed);
  });
}

// Where K = k*2^(n - digit_bits*s) < 2^(704 - digit_bits*s), for the
// largest k of n, moves to the next digit shift s and needs three digits.
struct digit_bands {
  int digit_bits;
  std::uint32_t s12_from, s13_from;      // s = 11 below s12_from
  std::uint32_t three_from, three_to;  // K of three digits
};
constexpr digit_bands bands[] = {{51, 612, 663, 600, 611}, {52, 624, 676, 613, 623}};

TYPED_TEST(lane_arith, digit_shift_and_count_of_k_for_every_n) {
  using E = TypeParam;
  const digit_bands* band = nullptr;
  for (const digit_bands& b : bands) band = b.digit_bits == E::digit_bits ? &b : band;
  ASSERT_NE(band, nullptr);
  for (std::uint32_t n = least_n; n <= greatest_n; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    EXPECT_EQ(E::layout::shift_digits(n), n < band->s12_from ? 11 : n < band->s13_from ? 12 : 13);
    const int digits = n >= band->s13_from                          ? 1
                       : n >= band->three_from && n <= band->three_to ? 3
                                                                      : 2;
    EXPECT_EQ(E::layout::k_digits(n), digits);
    const std::uint64_t k = greatest_k(n);
    EXPECT_EQ(E::make_modulus(&k, 1, n).k_digits, digits);
  }
}

TYPED_TEST(lane_arith, partly_filled_group_repeats_lane_0) {
  using E = TypeParam;
  const std::uint64_t k[] = {12345, 777, 99, 4095, 1, 3, 5, 7};
  for (int count = 1; count < E::lanes; ++count) {
    const typename E::modulus m = E::make_modulus(k, count, 650);
    for (int lane = 0; lane < E::lanes; ++lane) {
      const std::uint64_t want = k[lane < count ? lane : 0];
      EXPECT_EQ(m.k[lane], want) << "count " << count << ", lane " << lane;
      EXPECT_EQ(m.N[lane], make_modulus(want, 650)) << "count " << count << ", lane " << lane;
    }
  }
}

TYPED_TEST(lane_arith, products_and_squares_match_mpz_in_every_lane) {
  using E = TypeParam;
  this->for_each_group(20, [&](const group_case&) {
    for (int trial = 0; trial < 200; ++trial) {
      typename E::residue a, c, got;
      this->random_operands(a);
      this->random_operands(c);
      E::mul(got, a, c, this->m_);
      ASSERT_TRUE(this->lanes_match(got, a, c)) << "mul";
      E::square(got, a, this->m_);
      ASSERT_TRUE(this->lanes_match(got, a, a)) << "square";
    }
  });
}

TYPED_TEST(lane_arith, intrinsics_give_the_emulated_digits) {
  // Both renderings compute the same columns, so their digits agree exactly,
  // not only modulo N.
  using E = TypeParam;
  using twin = test_support::emulated_twin<E>;
  if (E::ops == lane_ops::emulated) GTEST_SKIP() << "the emulation is the reference here";
  this->for_each_group(10, [&](const group_case&) {
    for (int trial = 0; trial < 20; ++trial) {
      typename E::residue a, c, got, want;
      this->random_operands(a);
      this->random_operands(c);
      E::mul(got, a, c, this->m_);
      twin::mul(want, a, c, this->m_);
      ASSERT_EQ(0, std::memcmp(&got, &want, sizeof got)) << "mul";
      got = a;
      want = a;
      E::square_repeatedly(got, 5, this->m_);
      twin::square_repeatedly(want, 5, this->m_);
      ASSERT_EQ(0, std::memcmp(&got, &want, sizeof got)) << "5 squarings";
    }
    typename E::residue a, got, want;
    this->random_operands(a);
    lane_pow_k<E>(got, a, this->m_);
    lane_pow_k<twin>(want, a, this->m_);
    ASSERT_EQ(0, std::memcmp(&got, &want, sizeof got)) << "t^k";
  });
}

TYPED_TEST(lane_arith, result_may_be_an_operand) {
  using E = TypeParam;
  this->for_each_group(4, [&](const group_case&) {
    for (int trial = 0; trial < 10; ++trial) {
      typename E::residue a, c, separate, in_place;
      this->random_operands(a);
      this->random_operands(c);
      E::mul(separate, a, c, this->m_);
      in_place = a;
      E::mul(in_place, in_place, c, this->m_);
      ASSERT_EQ(0, std::memcmp(&in_place, &separate, sizeof separate)) << "r = a";
      in_place = c;
      E::mul(in_place, a, in_place, this->m_);
      ASSERT_EQ(0, std::memcmp(&in_place, &separate, sizeof separate)) << "r = b";
      E::square(separate, a, this->m_);
      in_place = a;
      E::square(in_place, in_place, this->m_);
      ASSERT_EQ(0, std::memcmp(&in_place, &separate, sizeof separate)) << "square, r = a";
      E::mul(in_place, a, a, this->m_);
      ASSERT_TRUE(this->lanes_match(in_place, a, a)) << "mul with a = b";
    }
  });
}

TYPED_TEST(lane_arith, chains_of_squarings_and_powers_match_mpz) {
  // After c squarings a lane holding the form of v holds that of v^(2^c);
  // t^k holds v^k, with a different k, and bit length, per lane.
  using E = TypeParam;
  this->for_each_group(6, [&](const group_case&) {
    typename E::residue a;
    this->random_operands(a);
    for (const std::uint32_t count : {0u, 1u, 2u, 37u}) {
      typename E::residue got = a;
      E::square_repeatedly(got, count, this->m_);
      std::vector<mpz_value> e(E::lanes);
      for (mpz_value& x : e) mpz_setbit(x.v, count);
      ASSERT_TRUE(this->power_matches(got, a, e)) << count << " squarings";
    }
    typename E::residue power;
    lane_pow_k<E>(power, a, this->m_);
    ASSERT_TRUE(this->power_k_matches(power, a));
  });
}

// Exponents at the edges of the windowed power: k = 1 and 3, all ones,
// long runs of zero bits (windows that are 0 in every lane, or in some),
// lengths that start in different windows, and lanes of 1 and 64 bits in
// one group; the longest k picks the window width, so the cases cover every
// width used (1 to 4). A group takes the first of the k as it has lanes;
// lanes past the list repeat lane 0, as in a partly filled group.
struct power_case {
  std::uint32_t n;
  std::vector<std::uint64_t> k;
};

constexpr std::uint64_t bit(int i) { return std::uint64_t{1} << i; }

const power_case power_cases[] = {
    {640, {1, 1, 1, 1}},
    {640, {1, 3, 5, 7, 9, 11, 13, 15}},
    {640, {3, 15, 9, 13}},
    {640, {1, all_ones, 3, bit(63) + 1, bit(32) + 1, 5, all_ones - 2, 7}},
    {640, {bit(63) + 1, bit(62) + 1, bit(40) + 1, bit(63) + bit(31) + 1}},
    {640, {all_ones, all_ones - 2, bit(32) - 1, bit(48) - 1, bit(4) + 1, bit(8) - 1, bit(12) + 1,
           bit(60) + 1}},
    {640, {bit(4) + 1, bit(8) - 1, bit(12) + 1, bit(60) + 1}},
    {640, {bit(63) + 1, bit(63) + bit(4) + 1, bit(63) + bit(8) + 3, bit(63) + bit(59) + 1}},
    {640, {bit(10) + 5, bit(10) + 7, bit(10) + 9}},
    {640, {bit(30) + 1, bit(30) + 0x3c3d}},
    {640, {all_ones}},
    {613, {all_ones, all_ones - 0x20, bit(63) + 1, bit(63) + 0x5a5b, all_ones - 2}},
    {600, {bit(45) + 0x5a5b, bit(45) + 0x5a5d, bit(63) + 1, all_ones}},
    {663, {1, 3, bit(41) - 1, bit(20) + 1}},
    {676, {1, 3, bit(27) - 1, bit(20) + 1}},
    {703, {1, 1, 1, 1}},
    {703, {1, 1, 1}},
};

TYPED_TEST(lane_arith, powers_at_window_edges_match_mpz) {
  using E = TypeParam;
  SCOPED_TRACE(this->trace_);
  for (const power_case& p : power_cases) {
    const int count = std::min(E::lanes, static_cast<int>(p.k.size()));
    const group_case b{p.n, p.k};
    SCOPED_TRACE(describe(b) + ", " + std::to_string(count) + " lanes filled");
    this->start_group(b, count);
    for (int trial = 0; trial < 3; ++trial) {
      typename E::residue a, power;
      this->random_operands(a);
      lane_pow_k<E>(power, a, this->m_);
      ASSERT_TRUE(this->power_k_matches(power, a));
      lane_pow_k<E>(a, a, this->m_);
      ASSERT_EQ(0, std::memcmp(&a, &power, sizeof a)) << "r = t";
    }
  }
}

TYPED_TEST(lane_arith, forms_in_and_out_are_exact_and_fully_reduced) {
  // In: x*2^(radix_bits - 704) mod N, below N. Out: a*2^-(radix_bits - 704)
  // mod N below N, for a anywhere in [0, 2N), which is the limbs mont_mul
  // would hold for the same value.
  using E = TypeParam;
  this->for_each_group(10, [&](const group_case&) {
    for (int trial = 0; trial < 20; ++trial) {
      typename E::residue a;
      this->random_operands(a);
      for (int lane = 0; lane < E::lanes; ++lane) {
        const lane_reference& ref = this->ref_[lane];
        const residue704& N = this->m_.N[lane];
        mpz_value v, want;
        lane_value<E>(v.v, a, lane);
        mpz_mul(want.v, v.v, ref.r_inverse.v);
        mpz_mul_2exp(want.v, want.v, 704);
        mpz_mod(want.v, want.v, ref.N.v);
        residue704 out;
        E::from_form(out, a, lane, N);
        ASSERT_EQ(hex(out), hex(residue_of(want.v))) << "out of lane " << lane;

        // Back in, from the residue704 and from a numerator out*2^704.
        typename E::residue back{};
        E::to_form(back, lane, out.data(), residue_limbs, N);
        mpz_value in, reduced;
        lane_value<E>(in.v, back, lane);
        mpz_mod(reduced.v, v.v, ref.N.v);
        ASSERT_EQ(mpz_cmp(in.v, reduced.v), 0) << "in from residue704, lane " << lane;
        mont_numerator numerator{};
        std::copy(out.begin(), out.end(), numerator.begin() + residue_limbs);
        E::to_form(back, lane, numerator.data(), numerator_limbs, N);
        mpz_value from_numerator, out_value;
        lane_value<E>(from_numerator.v, back, lane);
        set_limbs(out_value.v, out.data(), residue_limbs);
        mpz_mul_2exp(want.v, out_value.v, E::radix_bits);
        mpz_mod(want.v, want.v, ref.N.v);
        ASSERT_EQ(mpz_cmp(from_numerator.v, want.v), 0) << "in from a numerator, lane " << lane;
      }
    }
  });
}

TYPED_TEST(lane_arith, squares_handed_out_equal_mont_mul) {
  // The pair screen compares engine results with scalar ones limb by limb.
  using E = TypeParam;
  this->for_each_group(10, [&](const group_case&) {
    for (int trial = 0; trial < 20; ++trial) {
      std::array<residue704, E::lanes> x;
      typename E::residue a;
      for (int lane = 0; lane < E::lanes; ++lane) {
        residue704 raw;
        for (mp_limb_t& w : raw) w = this->gen_();
        mpz_value v;
        set_limbs(v.v, raw.data(), residue_limbs);
        mpz_mod(v.v, v.v, this->ref_[lane].N.v);
        x[lane] = residue_of(v.v);
        E::to_form(a, lane, x[lane].data(), residue_limbs, this->m_.N[lane]);
      }
      typename E::residue sq, pr;
      E::square(sq, a, this->m_);
      E::mul(pr, sq, a, this->m_);
      for (int lane = 0; lane < E::lanes; ++lane) {
        residue704 want_sq, want_pr, got_sq, got_pr;
        mont_mul_two_limb(want_sq, x[lane], x[lane], this->m_.N[lane]);
        mont_mul_two_limb(want_pr, want_sq, x[lane], this->m_.N[lane]);
        E::from_form(got_sq, sq, lane, this->m_.N[lane]);
        E::from_form(got_pr, pr, lane, this->m_.N[lane]);
        ASSERT_EQ(hex(got_sq), hex(want_sq)) << "x^2, lane " << lane << ", x = " << hex(x[lane]);
        ASSERT_EQ(hex(got_pr), hex(want_pr)) << "x^3, lane " << lane << ", x = " << hex(x[lane]);
      }
    }
  });
}

}  // namespace
}  // namespace sorvek
