// The four-lane batch arithmetic, lane by lane against GMP: products and
// squares a*b*2^-714 mod N for operands anywhere in [0, 2N) (the partly
// reduced range the kernels accept), chains of squarings and the per-lane
// power t^k, and the ways into and out of the batch form, whose results must
// be the fully reduced limbs that mont_mul gives.
//
// Every batch holds four different k with the same n: the least and the
// greatest k of n and two random ones, so one batch mixes N just above 2^640
// (or 2^(n+1)) with N just below 2^704 (or 2^703). The n are those where the
// reduction changes: the ends of each shape (577, 639, 640, 703) and of each
// count of digits of K (599/600, 611/612, 662/663). Within a batch each lane
// draws its own operand class, so lanes at 0, near N and near 2N run side by
// side with random ones.
#include "arith/modulus.hpp"
#include "arith/batch/batch_residue.hpp"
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

constexpr std::uint64_t seed = 0x736f72766b626174;  // fixed so a failure can be replayed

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

// The value of one lane, summed by GMP from the digits.
void lane_value(mpz_t r, const batch_residue& a, int lane) {
  mpz_set_ui(r, 0);
  for (int i = batch_digits - 1; i >= 0; --i) {
    const double d = a.digit[i][lane];
    EXPECT_TRUE(d >= 0 && d < 0x1p51 && d == static_cast<double>(static_cast<std::uint64_t>(d)))
        << "digit " << i << " of lane " << lane << " is " << d;
    mpz_mul_2exp(r, r, batch_digit_bits);
    mpz_add_ui(r, r, static_cast<unsigned long>(d));
  }
}

// Lane `lane` of a = v, for 0 <= v < 2^714.
void set_lane_value(batch_residue& a, int lane, const mpz_t v) {
  mpz_value rest, digit;
  mpz_set(rest.v, v);
  for (int i = 0; i < batch_digits; ++i) {
    mpz_fdiv_r_2exp(digit.v, rest.v, batch_digit_bits);
    a.digit[i][lane] = static_cast<double>(mpz_get_ui(digit.v));
    mpz_fdiv_q_2exp(rest.v, rest.v, batch_digit_bits);
  }
  ASSERT_EQ(mpz_sgn(rest.v), 0);
}

// The GMP side for one lane's modulus.
struct lane_reference {
  mpz_value N, r_inverse;  // 2^-714 mod N

  void set(std::uint64_t k, std::uint32_t n) {
    set_candidate(N.v, k, n);
    mpz_set_ui(r_inverse.v, 1);
    mpz_mul_2exp(r_inverse.v, r_inverse.v, batch_radix_bits);
    ASSERT_NE(mpz_invert(r_inverse.v, r_inverse.v, N.v), 0);
  }
};

struct batch_case {
  std::uint32_t n;
  std::array<std::uint64_t, batch_lanes> k;
};

// Batches for the n named above and for random n of both shapes.
std::vector<batch_case> batch_cases(std::mt19937_64& gen, int random_count) {
  std::vector<std::uint32_t> ns = {577, 599, 600, 611, 612, 639, 640, 662, 663, 703};
  std::uniform_int_distribution<std::uint32_t> pick_n(577, 703);
  for (int i = 0; i < random_count; ++i) ns.push_back(pick_n(gen));
  std::vector<batch_case> cases;
  for (const std::uint32_t n : ns) {
    cases.push_back({n, {least_k(n), greatest_k(n), random_k(gen, n), random_k(gen, n)}});
    cases.push_back({n, {random_k(gen, n), greatest_k(n), least_k(n), random_k(gen, n)}});
    // Only small k: K may need fewer digits than n allows (two at n = 600,
    // one at n = 612), and the kernels then use fewer.
    const auto small_k = [&] { return std::min(greatest_k(n), least_k(n) + 2 * (gen() % 4096)); };
    cases.push_back({n, {least_k(n), small_k(), small_k(), small_k()}});
  }
  return cases;
}

std::string describe(const batch_case& b) {
  testing::Message s;
  s << "n = " << b.n << ", k =";
  for (const std::uint64_t k : b.k) s << " " << k;
  return s.GetString();
}

class batch_arith : public testing::Test {
 protected:
  void SetUp() override {
    if (!cpu_has_avx2_fma()) GTEST_SKIP() << "this CPU or OS lacks AVX2 or FMA";
    gmp_randinit_default(state_);
    gmp_randseed_ui(state_, static_cast<unsigned long>(seed));
  }
  void TearDown() override {
    if (cpu_has_avx2_fma()) gmp_randclear(state_);
  }

  void start_batch(const batch_case& b) {
    m_ = make_batch_modulus(b.k.data(), batch_lanes, b.n);
    for (int lane = 0; lane < batch_lanes; ++lane) ref_[lane].set(b.k[lane], b.n);
  }

  void random_operands(batch_residue& a) {
    mpz_value v;
    for (int lane = 0; lane < batch_lanes; ++lane) {
      pick_operand(v.v, ref_[lane].N.v, gen_, state_);
      set_lane_value(a, lane, v.v);
    }
  }

  // Whether every lane of got is below 2N and congruent to
  // x*y*2^(-714*r_power) mod N, with x, y the lanes of a and b.
  testing::AssertionResult lanes_match(const batch_residue& got, const batch_residue& a,
                                       const batch_residue& b, int r_power = 1) {
    for (int lane = 0; lane < batch_lanes; ++lane) {
      mpz_value x, y, want, value, two_n;
      lane_value(x.v, a, lane);
      lane_value(y.v, b, lane);
      lane_value(value.v, got, lane);
      mpz_mul(want.v, x.v, y.v);
      for (int i = 0; i < r_power; ++i) mpz_mul(want.v, want.v, ref_[lane].r_inverse.v);
      mpz_mod(want.v, want.v, ref_[lane].N.v);
      mpz_mul_2exp(two_n.v, ref_[lane].N.v, 1);
      mpz_value reduced;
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

  // Whether every lane of got is below 2N and holds the batch form of v^k
  // for a the batch form of v: a^k * R'^(1 - k) mod N.
  testing::AssertionResult power_matches(const batch_residue& got, const batch_residue& a,
                                         const std::array<std::uint64_t, batch_lanes>& k) {
    for (int lane = 0; lane < batch_lanes; ++lane) {
      mpz_value v, want, value, e, r_part, two_n;
      lane_value(v.v, a, lane);
      lane_value(value.v, got, lane);
      mpz_import(e.v, 1, -1, sizeof(std::uint64_t), 0, 0, &k[lane]);
      mpz_powm(want.v, v.v, e.v, ref_[lane].N.v);
      mpz_sub_ui(e.v, e.v, 1);
      mpz_powm(r_part.v, ref_[lane].r_inverse.v, e.v, ref_[lane].N.v);
      mpz_mul(want.v, want.v, r_part.v);
      mpz_mod(want.v, want.v, ref_[lane].N.v);
      mpz_mul_2exp(two_n.v, ref_[lane].N.v, 1);
      if (mpz_cmp(value.v, two_n.v) >= 0) {
        return testing::AssertionFailure() << "t^k, lane " << lane << " not below 2N";
      }
      mpz_mod(value.v, value.v, ref_[lane].N.v);
      if (mpz_cmp(value.v, want.v) != 0) {
        return testing::AssertionFailure() << "t^k, lane " << lane << ", k = " << k[lane];
      }
    }
    return testing::AssertionSuccess();
  }

  std::mt19937_64 gen_{seed};
  gmp_randstate_t state_;
  batch_modulus m_;
  std::array<lane_reference, batch_lanes> ref_;
  const std::string trace_ = (testing::Message() << "seed 0x" << std::hex << seed).GetString();
};

TEST_F(batch_arith, modulus_digits_give_k_times_2_to_the_n) {
  SCOPED_TRACE(trace_);
  for (const batch_case& b : batch_cases(gen_, 20)) {
    SCOPED_TRACE(describe(b));
    start_batch(b);
    for (int lane = 0; lane < batch_lanes; ++lane) {
      mpz_value K, want;
      for (int j = batch_max_k_digits - 1; j >= 0; --j) {
        if (j >= m_.k_digits) {
          ASSERT_EQ(m_.k_digit[j][lane], 0) << "digit " << j;
        }
        mpz_mul_2exp(K.v, K.v, batch_digit_bits);
        mpz_add_ui(K.v, K.v, static_cast<unsigned long>(m_.k_digit[j][lane]));
      }
      ASSERT_LE(mpz_sizeinbase(K.v, 2), static_cast<std::size_t>(batch_digit_bits * m_.k_digits));
      mpz_mul_2exp(K.v, K.v, batch_digit_bits * m_.s);
      mpz_add_ui(K.v, K.v, 1);
      ASSERT_EQ(mpz_cmp(K.v, ref_[lane].N.v), 0) << "lane " << lane;
      ASSERT_EQ(m_.N[lane], make_modulus(b.k[lane], b.n)) << "lane " << lane;
    }
  }
}

TEST_F(batch_arith, partly_filled_batch_repeats_lane_0) {
  const std::uint64_t k[] = {12345, 777, 99};
  for (int count = 1; count <= 3; ++count) {
    const batch_modulus m = make_batch_modulus(k, count, 650);
    for (int lane = 0; lane < batch_lanes; ++lane) {
      const std::uint64_t want = k[lane < count ? lane : 0];
      EXPECT_EQ(m.k[lane], want) << "count " << count << ", lane " << lane;
      EXPECT_EQ(m.N[lane], make_modulus(want, 650)) << "count " << count << ", lane " << lane;
    }
  }
}

TEST_F(batch_arith, products_and_squares_match_mpz_in_every_lane) {
  SCOPED_TRACE(trace_);
  for (const batch_case& b : batch_cases(gen_, 20)) {
    SCOPED_TRACE(describe(b));
    start_batch(b);
    for (int trial = 0; trial < 200; ++trial) {
      batch_residue a, c, got;
      random_operands(a);
      random_operands(c);
      batch_mul(got, a, c, m_);
      ASSERT_TRUE(lanes_match(got, a, c)) << "batch_mul";
      batch_square(got, a, m_);
      ASSERT_TRUE(lanes_match(got, a, a)) << "batch_square";
    }
  }
}

TEST_F(batch_arith, result_may_be_an_operand) {
  SCOPED_TRACE(trace_);
  for (const batch_case& b : batch_cases(gen_, 4)) {
    SCOPED_TRACE(describe(b));
    start_batch(b);
    for (int trial = 0; trial < 10; ++trial) {
      batch_residue a, c, separate, in_place;
      random_operands(a);
      random_operands(c);
      batch_mul(separate, a, c, m_);
      in_place = a;
      batch_mul(in_place, in_place, c, m_);
      ASSERT_EQ(0, std::memcmp(&in_place, &separate, sizeof separate)) << "r = a";
      in_place = c;
      batch_mul(in_place, a, in_place, m_);
      ASSERT_EQ(0, std::memcmp(&in_place, &separate, sizeof separate)) << "r = b";
      batch_square(separate, a, m_);
      in_place = a;
      batch_square(in_place, in_place, m_);
      ASSERT_EQ(0, std::memcmp(&in_place, &separate, sizeof separate)) << "square, r = a";
      batch_mul(in_place, a, a, m_);
      ASSERT_TRUE(lanes_match(in_place, a, a)) << "batch_mul with a = b";
    }
  }
}

TEST_F(batch_arith, chains_of_squarings_and_powers_match_mpz) {
  // After c squarings a lane holding the batch form of v holds that of
  // v^(2^c); t^k holds v^k, with a different k, and bit length, per lane.
  SCOPED_TRACE(trace_);
  for (const batch_case& b : batch_cases(gen_, 6)) {
    SCOPED_TRACE(describe(b));
    start_batch(b);
    batch_residue a;
    random_operands(a);
    for (const std::uint32_t count : {0u, 1u, 2u, 37u}) {
      batch_residue got = a;
      batch_square_repeatedly(got, count, m_);
      for (int lane = 0; lane < batch_lanes; ++lane) {
        mpz_value v, want, value, e;
        lane_value(v.v, a, lane);
        lane_value(value.v, got, lane);
        // a = v*R', so the chain gives v^(2^c)*R' = a^(2^c) * R'^(1 - 2^c).
        mpz_setbit(e.v, count);
        mpz_powm(want.v, v.v, e.v, ref_[lane].N.v);
        mpz_sub_ui(e.v, e.v, 1);
        mpz_value r_part;
        mpz_powm(r_part.v, ref_[lane].r_inverse.v, e.v, ref_[lane].N.v);
        mpz_mul(want.v, want.v, r_part.v);
        mpz_mod(want.v, want.v, ref_[lane].N.v);
        mpz_mod(value.v, value.v, ref_[lane].N.v);
        ASSERT_EQ(mpz_cmp(value.v, want.v), 0) << count << " squarings, lane " << lane;
      }
    }
    batch_residue power;
    batch_pow_k(power, a, m_);
    ASSERT_TRUE(power_matches(power, a, b.k));
  }
}

// Exponents at the edges of the windowed power: k = 1 and 3, all ones,
// long runs of zero bits (windows that are 0 in every lane, or in some),
// lengths that start in different windows, and lanes of 1 and 64 bits in
// one batch. The longest k picks the window width, so the groups cover
// every width used (1 to 4).
struct power_case {
  std::uint32_t n;
  std::array<std::uint64_t, batch_lanes> k;
  int count;  // lanes filled; the rest repeat lane 0
};

constexpr std::uint64_t bit(int i) { return std::uint64_t{1} << i; }

const power_case power_cases[] = {
    {640, {1, 1, 1, 1}, 4},
    {640, {1, 3, 5, 7}, 4},
    {640, {3, 15, 9, 13}, 4},
    {640, {1, all_ones, 3, bit(63) + 1}, 4},
    {640, {bit(63) + 1, bit(62) + 1, bit(40) + 1, bit(63) + bit(31) + 1}, 4},
    {640, {all_ones, all_ones - 2, bit(32) - 1, bit(48) - 1}, 4},
    {640, {bit(4) + 1, bit(8) - 1, bit(12) + 1, bit(60) + 1}, 4},
    {640, {bit(63) + 1, bit(63) + bit(4) + 1, bit(63) + bit(8) + 3, bit(63) + bit(59) + 1}, 4},
    {640, {bit(10) + 5, bit(10) + 7, bit(10) + 9, 0}, 3},
    {640, {bit(30) + 1, bit(30) + 0x3c3d, 0, 0}, 2},
    {640, {all_ones, 0, 0, 0}, 1},
    {600, {bit(45) + 0x5a5b, bit(45) + 0x5a5d, bit(63) + 1, all_ones}, 4},
    {663, {1, 3, bit(41) - 1, bit(20) + 1}, 4},
    {703, {1, 1, 1, 1}, 4},
};

TEST_F(batch_arith, powers_at_window_edges_match_mpz) {
  SCOPED_TRACE(trace_);
  for (const power_case& p : power_cases) {
    std::array<std::uint64_t, batch_lanes> k = p.k;
    for (int lane = p.count; lane < batch_lanes; ++lane) k[lane] = k[0];
    const batch_case b{p.n, k};
    SCOPED_TRACE(describe(b) + ", " + std::to_string(p.count) + " lanes filled");
    m_ = make_batch_modulus(p.k.data(), p.count, p.n);
    for (int lane = 0; lane < batch_lanes; ++lane) ref_[lane].set(k[lane], p.n);
    for (int trial = 0; trial < 3; ++trial) {
      batch_residue a, power;
      random_operands(a);
      batch_pow_k(power, a, m_);
      ASSERT_TRUE(power_matches(power, a, k));
      batch_pow_k(a, a, m_);
      ASSERT_EQ(0, std::memcmp(&a, &power, sizeof a)) << "r = t";
    }
  }
}

TEST_F(batch_arith, forms_in_and_out_are_exact_and_fully_reduced) {
  // In: x*2^10 mod N, below N. Out: a*2^-10 mod N below N, for a anywhere
  // in [0, 2N), which is the limbs mont_mul would hold for the same value.
  SCOPED_TRACE(trace_);
  for (const batch_case& b : batch_cases(gen_, 10)) {
    SCOPED_TRACE(describe(b));
    start_batch(b);
    for (int trial = 0; trial < 30; ++trial) {
      batch_residue a;
      random_operands(a);
      for (int lane = 0; lane < batch_lanes; ++lane) {
        const residue704& N = m_.N[lane];
        mpz_value v, want;
        lane_value(v.v, a, lane);
        mpz_mul(want.v, v.v, ref_[lane].r_inverse.v);
        mpz_mul_2exp(want.v, want.v, 704);
        mpz_mod(want.v, want.v, ref_[lane].N.v);
        residue704 out;
        from_batch_form(out, a, lane, N);
        ASSERT_EQ(hex(out), hex(residue_of(want.v))) << "out of lane " << lane;

        // Back in, from the residue704 and from a numerator out*2^704.
        batch_residue back{};
        to_batch_form(back, lane, out.data(), residue_limbs, N);
        mpz_value in, reduced;
        lane_value(in.v, back, lane);
        mpz_mod(reduced.v, v.v, ref_[lane].N.v);
        ASSERT_EQ(mpz_cmp(in.v, reduced.v), 0) << "in from residue704, lane " << lane;
        mont_numerator numerator{};
        std::copy(out.begin(), out.end(), numerator.begin() + residue_limbs);
        to_batch_form(back, lane, numerator.data(), numerator_limbs, N);
        mpz_value from_numerator, out_value;
        lane_value(from_numerator.v, back, lane);
        set_limbs(out_value.v, out.data(), residue_limbs);
        mpz_mul_2exp(want.v, out_value.v, batch_radix_bits);
        mpz_mod(want.v, want.v, ref_[lane].N.v);
        ASSERT_EQ(mpz_cmp(from_numerator.v, want.v), 0) << "in from a numerator, lane " << lane;
      }
    }
  }
}

TEST_F(batch_arith, squares_handed_out_equal_mont_mul) {
  // The pair screen compares batch results with scalar ones limb by limb.
  SCOPED_TRACE(trace_);
  for (const batch_case& b : batch_cases(gen_, 10)) {
    SCOPED_TRACE(describe(b));
    start_batch(b);
    for (int trial = 0; trial < 20; ++trial) {
      std::array<residue704, batch_lanes> x;
      batch_residue a;
      for (int lane = 0; lane < batch_lanes; ++lane) {
        residue704 raw;
        for (mp_limb_t& w : raw) w = gen_();
        mpz_value v;
        set_limbs(v.v, raw.data(), residue_limbs);
        mpz_mod(v.v, v.v, ref_[lane].N.v);
        x[lane] = residue_of(v.v);
        to_batch_form(a, lane, x[lane].data(), residue_limbs, m_.N[lane]);
      }
      batch_residue sq, pr;
      batch_square(sq, a, m_);
      batch_mul(pr, sq, a, m_);
      for (int lane = 0; lane < batch_lanes; ++lane) {
        residue704 want_sq, want_pr, got_sq, got_pr;
        mont_mul_two_limb(want_sq, x[lane], x[lane], m_.N[lane]);
        mont_mul_two_limb(want_pr, want_sq, x[lane], m_.N[lane]);
        from_batch_form(got_sq, sq, lane, m_.N[lane]);
        from_batch_form(got_pr, pr, lane, m_.N[lane]);
        ASSERT_EQ(hex(got_sq), hex(want_sq)) << "x^2, lane " << lane << ", x = " << hex(x[lane]);
        ASSERT_EQ(hex(got_pr), hex(want_pr)) << "x^3, lane " << lane << ", x = " << hex(x[lane]);
      }
    }
  }
}

TEST(batch_cpu, avx2_fma_check_agrees_with_the_compiler_runtime) {
  // GCC's own check also asks the OS about the YMM state.
  __builtin_cpu_init();
  const bool gcc = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  EXPECT_EQ(cpu_has_avx2_fma(), gcc);
}

}  // namespace
}  // namespace sorvek
