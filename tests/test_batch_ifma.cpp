// The IFMA arithmetic, lane by lane against GMP, for both renderings of its
// lane operations (the emulation on every machine, the AVX-512 intrinsics
// where the CPU and OS have them) and both widths (8 and 4 lanes): products
// and squares a*b*2^-728 mod N for operands anywhere in [0, 2N), chains of
// squarings, the per-lane power t^k, and the ways into and out of the IFMA
// form, whose results must be the fully reduced limbs that mont_mul gives.
//
// Every batch holds different k with the same n: the least and the greatest
// k of n and random ones. The n are those where the reduction changes: the
// ends of each shape (577, 639, 640, 703), where the digit shift of K moves
// (623/624, 675/676) and where K gets a third digit (612/613). Within a
// batch each lane draws its own operand class, so lanes at 0, near N and
// near 2N run side by side with random ones.
#include "arith/batch/ifma_residue.hpp"
#include "arith/cpu_features.hpp"
#include "arith/modulus.hpp"
#include "arith/scalar/mont_mul.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b69666d;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::greatest_k;
using test_support::hex;
using test_support::least_k;
using test_support::mpz_value;
using test_support::random_k;
using test_support::residue_of;
using test_support::set_candidate;
using test_support::set_limbs;

template <ifma_ops o, int w>
struct config {
  static constexpr ifma_ops ops = o;
  static constexpr int lanes = w;
};

using configs = testing::Types<config<ifma_ops::emulated, ifma_wide_lanes>,
                               config<ifma_ops::emulated, ifma_narrow_lanes>,
                               config<ifma_ops::avx512, ifma_wide_lanes>,
                               config<ifma_ops::avx512, ifma_narrow_lanes>>;

struct config_names {
  template <typename T>
  static std::string GetName(int) {
    return std::string(T::ops == ifma_ops::emulated ? "emulated_" : "avx512_") +
           std::to_string(T::lanes);
  }
};

// The value of one lane, summed by GMP from the digits.
template <int lanes>
void lane_value(mpz_t r, const ifma_residue<lanes>& a, int lane) {
  mpz_set_ui(r, 0);
  for (int i = ifma_digits - 1; i >= 0; --i) {
    const std::uint64_t d = a.digit[i][lane];
    EXPECT_LT(d, std::uint64_t{1} << ifma_digit_bits) << "digit " << i << " of lane " << lane;
    mpz_mul_2exp(r, r, ifma_digit_bits);
    mpz_add_ui(r, r, static_cast<unsigned long>(d));
  }
}

// Lane `lane` of a = v, for 0 <= v < 2^728.
template <int lanes>
void set_lane_value(ifma_residue<lanes>& a, int lane, const mpz_t v) {
  mpz_value rest, digit;
  mpz_set(rest.v, v);
  for (int i = 0; i < ifma_digits; ++i) {
    mpz_fdiv_r_2exp(digit.v, rest.v, ifma_digit_bits);
    a.digit[i][lane] = mpz_get_ui(digit.v);
    mpz_fdiv_q_2exp(rest.v, rest.v, ifma_digit_bits);
  }
  ASSERT_EQ(mpz_sgn(rest.v), 0);
}

// The GMP side for one lane's modulus.
struct lane_reference {
  mpz_value N, r_inverse;  // 2^-728 mod N

  void set(std::uint64_t k, std::uint32_t n) {
    set_candidate(N.v, k, n);
    mpz_set_ui(r_inverse.v, 1);
    mpz_mul_2exp(r_inverse.v, r_inverse.v, ifma_radix_bits);
    ASSERT_NE(mpz_invert(r_inverse.v, r_inverse.v, N.v), 0);
  }
};

struct batch_case {
  std::uint32_t n;
  std::vector<std::uint64_t> k;  // one per lane
};

// Batches for the n named above and for random n of both shapes; each lane
// has its own k.
std::vector<batch_case> batch_cases(std::mt19937_64& gen, int lanes, int random_count) {
  std::vector<std::uint32_t> ns = {577, 612, 613, 623, 624, 639, 640, 675, 676, 703};
  std::uniform_int_distribution<std::uint32_t> pick_n(577, 703);
  for (int i = 0; i < random_count; ++i) ns.push_back(pick_n(gen));
  std::vector<batch_case> cases;
  for (const std::uint32_t n : ns) {
    batch_case edges{n, {least_k(n), greatest_k(n)}}, top{n, {greatest_k(n)}}, small{n, {}};
    while (static_cast<int>(edges.k.size()) < lanes) edges.k.push_back(random_k(gen, n));
    // k at the top of the band: the most digits K can have.
    const std::uint64_t top_span = std::min<std::uint64_t>(1024, (greatest_k(n) - least_k(n)) / 2 + 1);
    while (static_cast<int>(top.k.size()) < lanes) {
      top.k.push_back(greatest_k(n) - 2 * (gen() % top_span));
    }
    // Only small k: K may need fewer digits than n allows, and the kernels
    // then use fewer.
    while (static_cast<int>(small.k.size()) < lanes) {
      small.k.push_back(std::min(greatest_k(n), least_k(n) + 2 * (gen() % 4096)));
    }
    std::shuffle(edges.k.begin(), edges.k.end(), gen);
    cases.push_back(edges);
    cases.push_back(top);
    cases.push_back(small);
  }
  return cases;
}

std::string describe(const batch_case& b) {
  testing::Message s;
  s << "n = " << b.n << ", k =";
  for (const std::uint64_t k : b.k) s << " " << k;
  return s.GetString();
}

// The classes of operand in [0, 2N).
enum class operand_class { zero, one, n_minus_1, n, n_plus_1, two_n_minus_1, below_n, n_to_2n };
constexpr int class_count = 8;

void pick_operand(mpz_t v, const mpz_t N, std::mt19937_64& gen, gmp_randstate_t state) {
  switch (static_cast<operand_class>(gen() % class_count)) {
    case operand_class::zero: mpz_set_ui(v, 0); break;
    case operand_class::one: mpz_set_ui(v, 1); break;
    case operand_class::n_minus_1: mpz_sub_ui(v, N, 1); break;
    case operand_class::n: mpz_set(v, N); break;
    case operand_class::n_plus_1: mpz_add_ui(v, N, 1); break;
    case operand_class::two_n_minus_1:
      mpz_mul_2exp(v, N, 1);
      mpz_sub_ui(v, v, 1 + gen() % 3);
      break;
    case operand_class::below_n: mpz_urandomm(v, state, N); break;
    case operand_class::n_to_2n:
      mpz_urandomm(v, state, N);
      mpz_add(v, v, N);
      break;
  }
}

template <typename C>
class ifma_arith : public testing::Test {
 protected:
  static constexpr int lanes = C::lanes;
  using residue = ifma_residue<lanes>;

  void SetUp() override {
    if (C::ops == ifma_ops::avx512 && !cpu_has_avx512_ifma()) {
      GTEST_SKIP() << "this CPU or OS lacks AVX512F, AVX512IFMA or AVX512VL (or the OS does "
                      "not save the ZMM state); the emulated kernels cover the arithmetic";
    }
    gmp_randinit_default(state_);
    gmp_randseed_ui(state_, static_cast<unsigned long>(seed));
    ready_ = true;
  }
  void TearDown() override {
    if (ready_) gmp_randclear(state_);
  }

  void start_batch(const batch_case& b, int count = lanes) {
    m_ = make_ifma_modulus<lanes>(b.k.data(), count, b.n);
    for (int lane = 0; lane < lanes; ++lane) ref_[lane].set(b.k[lane < count ? lane : 0], b.n);
  }

  void random_operands(residue& a) {
    mpz_value v;
    for (int lane = 0; lane < lanes; ++lane) {
      pick_operand(v.v, ref_[lane].N.v, gen_, state_);
      set_lane_value(a, lane, v.v);
    }
  }

  static void square(residue& r, const residue& a, const ifma_modulus<lanes>& m) {
    ifma_square<C::ops, lanes>(r, a, m);
  }
  static void mul(residue& r, const residue& a, const residue& b, const ifma_modulus<lanes>& m) {
    ifma_mul<C::ops, lanes>(r, a, b, m);
  }
  static void square_repeatedly(residue& r, std::uint32_t count, const ifma_modulus<lanes>& m) {
    ifma_square_repeatedly<C::ops, lanes>(r, count, m);
  }
  static void pow_k(residue& r, const residue& t, const ifma_modulus<lanes>& m) {
    ifma_pow_k<C::ops, lanes>(r, t, m);
  }

  // Whether every lane of got is below 2N and congruent to x*y*2^-728 mod N.
  testing::AssertionResult lanes_match(const residue& got, const residue& a, const residue& b) {
    for (int lane = 0; lane < lanes; ++lane) {
      mpz_value x, y, want, value, two_n, reduced;
      lane_value(x.v, a, lane);
      lane_value(y.v, b, lane);
      lane_value(value.v, got, lane);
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
  // the IFMA form v*R' of v: a^e * R'^(1 - e) mod N.
  testing::AssertionResult power_matches(const residue& got, const residue& a,
                                         const std::vector<mpz_value*>& e) {
    for (int lane = 0; lane < lanes; ++lane) {
      mpz_value v, want, value, e1, r_part, two_n;
      lane_value(v.v, a, lane);
      lane_value(value.v, got, lane);
      mpz_powm(want.v, v.v, e[lane]->v, ref_[lane].N.v);
      mpz_sub_ui(e1.v, e[lane]->v, 1);
      mpz_powm(r_part.v, ref_[lane].r_inverse.v, e1.v, ref_[lane].N.v);
      mpz_mul(want.v, want.v, r_part.v);
      mpz_mod(want.v, want.v, ref_[lane].N.v);
      mpz_mul_2exp(two_n.v, ref_[lane].N.v, 1);
      if (mpz_cmp(value.v, two_n.v) >= 0) {
        return testing::AssertionFailure() << "lane " << lane << " not below 2N";
      }
      mpz_mod(value.v, value.v, ref_[lane].N.v);
      if (mpz_cmp(value.v, want.v) != 0) {
        char* e_text = mpz_get_str(nullptr, 16, e[lane]->v);
        auto failure = testing::AssertionFailure() << "lane " << lane << ", exponent 0x" << e_text;
        free(e_text);
        return failure;
      }
    }
    return testing::AssertionSuccess();
  }

  testing::AssertionResult power_k_matches(const residue& got, const residue& a) {
    std::vector<mpz_value> storage(lanes);
    std::vector<mpz_value*> e;
    for (int lane = 0; lane < lanes; ++lane) {
      mpz_import(storage[lane].v, 1, -1, sizeof(std::uint64_t), 0, 0, &m_.k[lane]);
      e.push_back(&storage[lane]);
    }
    return power_matches(got, a, e);
  }

  std::mt19937_64 gen_{seed};
  gmp_randstate_t state_;
  bool ready_ = false;
  ifma_modulus<lanes> m_;
  std::array<lane_reference, lanes> ref_;
  const std::string trace_ = (testing::Message() << "seed 0x" << std::hex << seed).GetString();
};

TYPED_TEST_SUITE(ifma_arith, configs, config_names);

TYPED_TEST(ifma_arith, modulus_digits_give_k_times_2_to_the_n) {
  constexpr int lanes = TypeParam::lanes;
  SCOPED_TRACE(this->trace_);
  for (const batch_case& b : batch_cases(this->gen_, lanes, 20)) {
    SCOPED_TRACE(describe(b));
    this->start_batch(b);
    const auto& m = this->m_;
    ASSERT_LE(m.k_digits, ifma_k_digits(b.n));
    int needed = 1;
    for (int lane = 0; lane < lanes; ++lane) {
      mpz_value K, want;
      for (int j = ifma_max_k_digits - 1; j >= 0; --j) {
        if (j >= m.k_digits) {
          ASSERT_EQ(m.k_digit[j][lane], 0u) << "digit " << j;
        }
        ASSERT_LT(m.k_digit[j][lane], std::uint64_t{1} << ifma_digit_bits);
        mpz_mul_2exp(K.v, K.v, ifma_digit_bits);
        mpz_add_ui(K.v, K.v, static_cast<unsigned long>(m.k_digit[j][lane]));
      }
      needed = std::max(needed, static_cast<int>((mpz_sizeinbase(K.v, 2) + ifma_digit_bits - 1) /
                                                 ifma_digit_bits));
      mpz_mul_2exp(K.v, K.v, ifma_digit_bits * m.s);
      mpz_add_ui(K.v, K.v, 1);
      ASSERT_EQ(mpz_cmp(K.v, this->ref_[lane].N.v), 0) << "lane " << lane;
      ASSERT_EQ(m.N[lane], make_modulus(b.k[lane], b.n)) << "lane " << lane;
    }
    ASSERT_EQ(m.k_digits, needed);
  }
}

TEST(ifma_modulus_digits, third_digit_of_k_only_from_613_to_623) {
  // K = k*2^(n - 52*s) < 2^(704 - 52*s) for the largest k of n.
  for (std::uint32_t n = 577; n <= 703; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const int s = ifma_shift_digits(n);
    EXPECT_EQ(s, n < 624 ? 11 : n < 676 ? 12 : 13);
    const std::uint64_t k = greatest_k(n);
    const ifma_modulus<ifma_wide_lanes> m = make_ifma_modulus<ifma_wide_lanes>(&k, 1, n);
    EXPECT_EQ(m.k_digits, ifma_k_digits(n));
    EXPECT_EQ(ifma_k_digits(n), n >= 676 ? 1 : n >= 613 && n <= 623 ? 3 : 2);
  }
}

TYPED_TEST(ifma_arith, partly_filled_batch_repeats_lane_0) {
  constexpr int lanes = TypeParam::lanes;
  const std::uint64_t k[] = {12345, 777, 99, 4095, 1, 3, 5, 7};
  for (int count = 1; count < lanes; ++count) {
    const ifma_modulus<lanes> m = make_ifma_modulus<lanes>(k, count, 650);
    for (int lane = 0; lane < lanes; ++lane) {
      const std::uint64_t want = k[lane < count ? lane : 0];
      EXPECT_EQ(m.k[lane], want) << "count " << count << ", lane " << lane;
      EXPECT_EQ(m.N[lane], make_modulus(want, 650)) << "count " << count << ", lane " << lane;
    }
  }
}

TYPED_TEST(ifma_arith, products_and_squares_match_mpz_in_every_lane) {
  constexpr int lanes = TypeParam::lanes;
  using residue = ifma_residue<lanes>;
  SCOPED_TRACE(this->trace_);
  for (const batch_case& b : batch_cases(this->gen_, lanes, 20)) {
    SCOPED_TRACE(describe(b));
    this->start_batch(b);
    for (int trial = 0; trial < 100; ++trial) {
      residue a, c, got;
      this->random_operands(a);
      this->random_operands(c);
      this->mul(got, a, c, this->m_);
      ASSERT_TRUE(this->lanes_match(got, a, c)) << "mul";
      this->square(got, a, this->m_);
      ASSERT_TRUE(this->lanes_match(got, a, a)) << "square";
    }
  }
}

TYPED_TEST(ifma_arith, intrinsics_give_the_emulated_digits) {
  // Both renderings compute the same columns, so their digits agree exactly,
  // not only modulo N.
  constexpr int lanes = TypeParam::lanes;
  using residue = ifma_residue<lanes>;
  if (TypeParam::ops == ifma_ops::emulated) GTEST_SKIP() << "the emulation is the reference here";
  SCOPED_TRACE(this->trace_);
  for (const batch_case& b : batch_cases(this->gen_, lanes, 10)) {
    SCOPED_TRACE(describe(b));
    this->start_batch(b);
    for (int trial = 0; trial < 20; ++trial) {
      residue a, c, got, want;
      this->random_operands(a);
      this->random_operands(c);
      this->mul(got, a, c, this->m_);
      ifma_mul<ifma_ops::emulated, lanes>(want, a, c, this->m_);
      ASSERT_EQ(0, std::memcmp(&got, &want, sizeof got)) << "mul";
      got = a;
      want = a;
      this->square_repeatedly(got, 5, this->m_);
      ifma_square_repeatedly<ifma_ops::emulated, lanes>(want, 5, this->m_);
      ASSERT_EQ(0, std::memcmp(&got, &want, sizeof got)) << "5 squarings";
    }
  }
}

TYPED_TEST(ifma_arith, result_may_be_an_operand) {
  constexpr int lanes = TypeParam::lanes;
  using residue = ifma_residue<lanes>;
  SCOPED_TRACE(this->trace_);
  for (const batch_case& b : batch_cases(this->gen_, lanes, 4)) {
    SCOPED_TRACE(describe(b));
    this->start_batch(b);
    for (int trial = 0; trial < 10; ++trial) {
      residue a, c, separate, in_place;
      this->random_operands(a);
      this->random_operands(c);
      this->mul(separate, a, c, this->m_);
      in_place = a;
      this->mul(in_place, in_place, c, this->m_);
      ASSERT_EQ(0, std::memcmp(&in_place, &separate, sizeof separate)) << "r = a";
      in_place = c;
      this->mul(in_place, a, in_place, this->m_);
      ASSERT_EQ(0, std::memcmp(&in_place, &separate, sizeof separate)) << "r = b";
      this->square(separate, a, this->m_);
      in_place = a;
      this->square(in_place, in_place, this->m_);
      ASSERT_EQ(0, std::memcmp(&in_place, &separate, sizeof separate)) << "square, r = a";
      this->mul(in_place, a, a, this->m_);
      ASSERT_TRUE(this->lanes_match(in_place, a, a)) << "mul with a = b";
    }
  }
}

TYPED_TEST(ifma_arith, chains_of_squarings_and_powers_match_mpz) {
  // After c squarings a lane holding the IFMA form of v holds that of
  // v^(2^c); t^k holds v^k, with a different k, and bit length, per lane.
  constexpr int lanes = TypeParam::lanes;
  using residue = ifma_residue<lanes>;
  SCOPED_TRACE(this->trace_);
  for (const batch_case& b : batch_cases(this->gen_, lanes, 6)) {
    SCOPED_TRACE(describe(b));
    this->start_batch(b);
    residue a;
    this->random_operands(a);
    for (const std::uint32_t count : {0u, 1u, 2u, 37u}) {
      residue got = a;
      this->square_repeatedly(got, count, this->m_);
      std::vector<mpz_value> e(lanes);
      std::vector<mpz_value*> ep;
      for (auto& x : e) {
        mpz_setbit(x.v, count);
        ep.push_back(&x);
      }
      ASSERT_TRUE(this->power_matches(got, a, ep)) << count << " squarings";
    }
    residue power;
    this->pow_k(power, a, this->m_);
    ASSERT_TRUE(this->power_k_matches(power, a));
  }
}

// Exponents at the edges of the windowed power: k = 1 and 3, all ones,
// long runs of zero bits (windows that are 0 in every lane, or in some),
// lengths that start in different windows, and lanes of 1 and 64 bits in
// one batch; the longest k picks the window width. Lanes past the list
// repeat lane 0, as in a partly filled batch.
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
    {640, {bit(63) + 1, bit(63) + bit(4) + 1, bit(63) + bit(8) + 3, bit(63) + bit(59) + 1}},
    {640, {bit(10) + 5, bit(10) + 7, bit(10) + 9}},
    {640, {bit(30) + 1, bit(30) + 0x3c3d}},
    {640, {all_ones}},
    {613, {all_ones, all_ones - 0x20, bit(63) + 1, bit(63) + 0x5a5b, all_ones - 2}},
    {600, {bit(45) + 0x5a5b, bit(45) + 0x5a5d, bit(63) + 1, all_ones}},
    {676, {1, 3, bit(27) - 1, bit(20) + 1}},
    {703, {1, 1, 1}},
};

TYPED_TEST(ifma_arith, powers_at_window_edges_match_mpz) {
  constexpr int lanes = TypeParam::lanes;
  using residue = ifma_residue<lanes>;
  SCOPED_TRACE(this->trace_);
  for (const power_case& p : power_cases) {
    const int count = std::min(lanes, static_cast<int>(p.k.size()));
    const batch_case b{p.n, p.k};
    SCOPED_TRACE(describe(b) + ", " + std::to_string(count) + " lanes filled");
    this->start_batch(b, count);
    for (int trial = 0; trial < 3; ++trial) {
      residue a, power;
      this->random_operands(a);
      this->pow_k(power, a, this->m_);
      ASSERT_TRUE(this->power_k_matches(power, a));
      this->pow_k(a, a, this->m_);
      ASSERT_EQ(0, std::memcmp(&a, &power, sizeof a)) << "r = t";
    }
  }
}

TYPED_TEST(ifma_arith, forms_in_and_out_are_exact_and_fully_reduced) {
  // In: x*2^24 mod N, below N. Out: a*2^-24 mod N below N, for a anywhere
  // in [0, 2N), which is the limbs mont_mul would hold for the same value.
  constexpr int lanes = TypeParam::lanes;
  using residue = ifma_residue<lanes>;
  SCOPED_TRACE(this->trace_);
  for (const batch_case& b : batch_cases(this->gen_, lanes, 10)) {
    SCOPED_TRACE(describe(b));
    this->start_batch(b);
    for (int trial = 0; trial < 20; ++trial) {
      residue a;
      this->random_operands(a);
      for (int lane = 0; lane < lanes; ++lane) {
        const auto& ref = this->ref_[lane];
        const residue704& N = this->m_.N[lane];
        mpz_value v, want;
        lane_value(v.v, a, lane);
        mpz_mul(want.v, v.v, ref.r_inverse.v);
        mpz_mul_2exp(want.v, want.v, 704);
        mpz_mod(want.v, want.v, ref.N.v);
        residue704 out;
        from_ifma_form(out, a, lane, N);
        ASSERT_EQ(hex(out), hex(residue_of(want.v))) << "out of lane " << lane;

        // Back in, from the residue704 and from a numerator out*2^704.
        residue back{};
        to_ifma_form(back, lane, out.data(), residue_limbs, N);
        mpz_value in, reduced;
        lane_value(in.v, back, lane);
        mpz_mod(reduced.v, v.v, ref.N.v);
        ASSERT_EQ(mpz_cmp(in.v, reduced.v), 0) << "in from residue704, lane " << lane;
        mont_numerator numerator{};
        std::copy(out.begin(), out.end(), numerator.begin() + residue_limbs);
        to_ifma_form(back, lane, numerator.data(), numerator_limbs, N);
        mpz_value from_numerator, out_value;
        lane_value(from_numerator.v, back, lane);
        set_limbs(out_value.v, out.data(), residue_limbs);
        mpz_mul_2exp(want.v, out_value.v, ifma_radix_bits);
        mpz_mod(want.v, want.v, ref.N.v);
        ASSERT_EQ(mpz_cmp(from_numerator.v, want.v), 0) << "in from a numerator, lane " << lane;
      }
    }
  }
}

TYPED_TEST(ifma_arith, squares_handed_out_equal_mont_mul) {
  // The pair screen compares IFMA results with scalar ones limb by limb.
  constexpr int lanes = TypeParam::lanes;
  using residue = ifma_residue<lanes>;
  SCOPED_TRACE(this->trace_);
  for (const batch_case& b : batch_cases(this->gen_, lanes, 10)) {
    SCOPED_TRACE(describe(b));
    this->start_batch(b);
    for (int trial = 0; trial < 10; ++trial) {
      std::array<residue704, lanes> x;
      residue a;
      for (int lane = 0; lane < lanes; ++lane) {
        residue704 raw;
        for (mp_limb_t& w : raw) w = this->gen_();
        mpz_value v;
        set_limbs(v.v, raw.data(), residue_limbs);
        mpz_mod(v.v, v.v, this->ref_[lane].N.v);
        x[lane] = residue_of(v.v);
        to_ifma_form(a, lane, x[lane].data(), residue_limbs, this->m_.N[lane]);
      }
      residue sq, pr;
      this->square(sq, a, this->m_);
      this->mul(pr, sq, a, this->m_);
      for (int lane = 0; lane < lanes; ++lane) {
        residue704 want_sq, want_pr, got_sq, got_pr;
        mont_mul_two_limb(want_sq, x[lane], x[lane], this->m_.N[lane]);
        mont_mul_two_limb(want_pr, want_sq, x[lane], this->m_.N[lane]);
        from_ifma_form(got_sq, sq, lane, this->m_.N[lane]);
        from_ifma_form(got_pr, pr, lane, this->m_.N[lane]);
        ASSERT_EQ(hex(got_sq), hex(want_sq)) << "x^2, lane " << lane << ", x = " << hex(x[lane]);
        ASSERT_EQ(hex(got_pr), hex(want_pr)) << "x^3, lane " << lane << ", x = " << hex(x[lane]);
      }
    }
  }
}

}  // namespace
}  // namespace sorvek
