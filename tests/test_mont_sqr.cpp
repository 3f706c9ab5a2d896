// The Montgomery squarings, checked against mont_mul(x, x) of the same shape
// and kernel and against GMP (x*x*2^-704 mod N computed with mpz), limb for
// limb, on the moduli and operands of the multiplication's tests and some
// more that the squaring's own shortcuts meet:
//  - k at the top of its range for several n, with N close to 2^704, where
//    (T + q*N)/2^704 reaches 2^704 and the accumulator's twelfth word is 1;
//  - operands whose square has zero low limbs (A = 0, no [A != 0] carry) or
//    is 0 mod 2^704 altogether (q = 0);
//  - operands for which the quotient's subtraction A - L borrows and does not;
//  - operands with L's limb 0 zero but L != 0, where the BMI2/ADX squaring
//    cannot take q's low words as ~L and subtracts the quotient in full.
// Each table must reach every one of these cases, counted on the GMP side, so
// that a change to the tables cannot quietly drop one.
#include "arith/modulus.hpp"
#include "arith/scalar/mont_sqr.hpp"
#include "mont_cases.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b737172;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::describe;
using test_support::guarded_residue;
using test_support::hex;
using test_support::modulus_case;
using test_support::moduli_of_shape;
using test_support::mont_reference;
using test_support::mpz_value;
using test_support::operand;
using test_support::operands_below;
using test_support::sentinel;
using test_support::set_limbs;
using test_support::uniform_below;

// Which of the squaring's internal cases one operand meets, found with mpz:
// L = x*x mod 2^704, A = L*(N-1) mod 2^704, q = -x*x/N mod 2^704 and the
// unreduced result (x*x + q*N)/2^704.
struct square_classes {
  bool borrow;          // L > A: the quotient's subtraction borrows
  bool a_zero;          // A = 0 while L != 0
  bool l_zero;          // x*x = 0 mod 2^704
  bool l0_zero;         // limb 0 of x*x is 0 while L != 0
  bool twelfth_word;    // the unreduced result is at least 2^704
  bool subtracted;      // the unreduced result is at least N
};

class square_classifier {
 public:
  explicit square_classifier(const residue704& N) {
    set_limbs(n_.v, N.data(), residue_limbs);
    mpz_set_ui(radix_.v, 1);
    mpz_mul_2exp(radix_.v, radix_.v, 704);
    EXPECT_NE(mpz_invert(n_inverse_.v, n_.v, radix_.v), 0);
  }

  square_classes classify(const residue704& x) const {
    mpz_value square, low, a, q, unreduced;
    set_limbs(square.v, x.data(), residue_limbs);
    mpz_mul(square.v, square.v, square.v);
    mpz_fdiv_r_2exp(low.v, square.v, 704);
    mpz_sub_ui(a.v, n_.v, 1);
    mpz_mul(a.v, a.v, low.v);
    mpz_fdiv_r_2exp(a.v, a.v, 704);
    mpz_mul(q.v, low.v, n_inverse_.v);
    mpz_neg(q.v, q.v);
    mpz_fdiv_r_2exp(q.v, q.v, 704);
    mpz_mul(unreduced.v, q.v, n_.v);
    mpz_add(unreduced.v, unreduced.v, square.v);
    EXPECT_GE(mpz_scan1(unreduced.v, 0), 704u) << "x*x + q*N is not a multiple of 2^704";
    mpz_fdiv_q_2exp(unreduced.v, unreduced.v, 704);
    const bool l_zero = mpz_sgn(low.v) == 0;
    const bool l0_zero = !l_zero && mpz_scan1(low.v, 0) >= 64;
    return {mpz_cmp(low.v, a.v) > 0, !l_zero && mpz_sgn(a.v) == 0, l_zero, l0_zero,
            mpz_cmp(unreduced.v, radix_.v) >= 0, mpz_cmp(unreduced.v, n_.v) >= 0};
  }

 private:
  mpz_value n_, radix_, n_inverse_;
};

// The cases a table has met so far.
struct coverage {
  bool borrow = false, no_borrow = false, a_zero = false, l_zero = false, l0_zero = false;
  bool twelfth_word = false, subtracted = false, kept = false;

  void add(const square_classes& c) {
    borrow |= c.borrow;
    no_borrow |= !c.borrow && !c.l_zero;
    a_zero |= c.a_zero;
    l_zero |= c.l_zero;
    l0_zero |= c.l0_zero;
    twelfth_word |= c.twelfth_word;
    subtracted |= c.subtracted;
    kept |= !c.subtracted;
  }

  // The twelfth word can be 1 only for a one-limb N above 2^703.
  void expect_complete(bool one_limb_moduli) const {
    EXPECT_TRUE(borrow) << "no operand made A - L borrow";
    EXPECT_TRUE(no_borrow) << "no operand with L != 0 left A - L without a borrow";
    EXPECT_TRUE(a_zero) << "no operand gave A = 0 with L != 0";
    EXPECT_TRUE(l_zero) << "no operand gave x*x = 0 mod 2^704";
    EXPECT_TRUE(l0_zero) << "no operand gave limb 0 of x*x = 0 with L != 0";
    EXPECT_TRUE(subtracted) << "no result needed the final subtraction";
    EXPECT_TRUE(kept) << "no result was already below N";
    if (one_limb_moduli) {
      EXPECT_TRUE(twelfth_word) << "no result reached 2^704";
    }
  }
};

// The moduli of the multiplication's tests, and k at the top of its range
// for n across both bands: N just below 2^(64 + n) in the two-limb shape,
// just below 2^704 in the one-limb shape; in the two-limb shape also an even
// k.
std::vector<modulus_case> moduli_for(modulus_shape shape, std::mt19937_64& gen,
                                     int random_count) {
  std::vector<modulus_case> moduli = moduli_of_shape(shape, gen, random_count);
  if (shape == modulus_shape::two_limb) {
    for (std::uint32_t n : {577u, 578u, 600u, 638u, 639u}) moduli.push_back({all_ones, n});
    // An even k: K = k*2^(n-576) has more trailing zeros than n-576, and the
    // squaring's K = k'*2^s split must take s from N[9], not from n.
    moduli.push_back({(std::uint64_t{1} << 62) | (std::uint64_t{1} << 30), 600});
  } else {
    for (std::uint32_t n : {640u, 641u, 660u, 690u, 702u, 703u}) {
      moduli.push_back({(all_ones >> (n - 640)) - (n == 703 ? 0 : 2), n});
      moduli.push_back({all_ones >> (n - 640), n});
    }
  }
  return moduli;
}

// The multiplication's operands, then: N-3; limb 0 zero, so that x*x has two
// zero low limbs and A = 0; 2^64; 2^384, whose square 2^768 is 0 mod 2^704.
std::vector<operand> square_operands(const residue704& N, const mont_reference& ref,
                                     std::mt19937_64& gen) {
  std::vector<operand> ops = operands_below(N, ref, gen);
  residue704 n_minus_3 = N;
  n_minus_3[0] = 0;
  for (int step = 0; step < 2; ++step) {
    for (mp_limb_t& w : n_minus_3) {
      if (w-- != 0) break;
    }
  }
  ops.push_back({"N-3", n_minus_3});
  for (int i = 0; i < 2; ++i) {
    residue704 v = uniform_below(ref, gen);
    v[0] = 0;
    ops.push_back({"limb 0 zero", v});
  }
  residue704 limb1{};
  limb1[1] = 1;
  ops.push_back({"2^64", limb1});
  residue704 limb6{};
  limb6[6] = 1;
  ops.push_back({"2^384", limb6});
  return ops;
}

using mont_sqr_fn = void (*)(residue704&, const residue704&, const residue704&);
using mont_mul_fn = void (*)(residue704&, const residue704&, const residue704&,
                             const residue704&);

struct variant_case {
  const char* name;
  mont_sqr_fn sqr;
  mont_mul_fn mul;  // the product of the same shape and kernel
  modulus_shape moduli;
  mont_kernel kernel;
};

// As with the products, the two-limb squaring must be right on one-limb
// moduli too. The portable rows run on every CPU, also where the mulx/adx
// rows would be chosen; those are built only for x86-64 and run only where
// the CPU has BMI2 and ADX.
const variant_case variant_cases[] = {
    {"two_limb", mont_sqr_two_limb, mont_mul_two_limb, modulus_shape::two_limb,
     mont_kernel::portable},
    {"one_limb", mont_sqr_one_limb, mont_mul_one_limb, modulus_shape::one_limb,
     mont_kernel::portable},
    {"two_limb_on_one_limb_moduli", mont_sqr_two_limb, mont_mul_two_limb,
     modulus_shape::one_limb, mont_kernel::portable},
#if defined(__x86_64__)
    {"two_limb_adx", mont_sqr_two_limb_adx, mont_mul_two_limb_adx, modulus_shape::two_limb,
     mont_kernel::mulx_adx},
    {"one_limb_adx", mont_sqr_one_limb_adx, mont_mul_one_limb_adx, modulus_shape::one_limb,
     mont_kernel::mulx_adx},
    {"two_limb_adx_on_one_limb_moduli", mont_sqr_two_limb_adx, mont_mul_two_limb_adx,
     modulus_shape::one_limb, mont_kernel::mulx_adx},
#endif
};

class mont_sqr_variant : public testing::TestWithParam<variant_case> {
 protected:
  void SetUp() override {
    if (GetParam().kernel == mont_kernel::mulx_adx && !cpu_has_mulx_adx()) {
      GTEST_SKIP() << "this CPU lacks BMI2 or ADX";
    }
  }
  std::mt19937_64 gen_{seed};
  const std::string trace_ = (testing::Message() << "seed 0x" << std::hex << seed).GetString();
};

TEST_P(mont_sqr_variant, matches_mont_mul_and_mpz_on_edge_and_random_operands) {
  SCOPED_TRACE(trace_);
  const variant_case& v = GetParam();
  coverage met;
  for (const modulus_case& m : moduli_for(v.moduli, gen_, 150)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    const mont_reference ref(N);
    const square_classifier classifier(N);
    for (const operand& x : square_operands(N, ref, gen_)) {
      met.add(classifier.classify(x.v));
      residue704 got, product;
      v.sqr(got, x.v, N);
      v.mul(product, x.v, x.v, N);
      ASSERT_EQ(hex(got), hex(product)) << "vs mont_mul, x = " << x.what << " " << hex(x.v);
      ASSERT_EQ(hex(got), hex(ref.mul(x.v, x.v))) << "vs mpz, x = " << x.what << " " << hex(x.v);
    }
  }
  met.expect_complete(v.moduli == modulus_shape::one_limb);
}

TEST_P(mont_sqr_variant, squaring_chain_follows_mont_mul) {
  // The chains of the probable-prime test: each square in place of the
  // last, from a random residue, so that every step meets a fresh value.
  SCOPED_TRACE(trace_);
  const variant_case& v = GetParam();
  coverage met;
  for (const modulus_case& m : moduli_for(v.moduli, gen_, 20)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    const mont_reference ref(N);
    const square_classifier classifier(N);
    residue704 t = uniform_below(ref, gen_);
    residue704 u = t;
    residue704 g = t;
    for (int step = 0; step < 100; ++step) {
      met.add(classifier.classify(t));
      v.sqr(t, t, N);
      v.mul(u, u, u, N);
      g = ref.mul(g, g);
      ASSERT_EQ(hex(t), hex(u)) << "vs mont_mul, step " << step;
      ASSERT_EQ(hex(t), hex(g)) << "vs mpz, step " << step;
    }
  }
  EXPECT_TRUE(met.borrow && met.no_borrow && met.subtracted && met.kept);
}

TEST_P(mont_sqr_variant, in_place_and_separate_squares_agree_and_stay_in_bounds) {
  SCOPED_TRACE(trace_);
  const variant_case& v = GetParam();
  for (const modulus_case& m : moduli_for(v.moduli, gen_, 30)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    const mont_reference ref(N);
    for (const operand& x : square_operands(N, ref, gen_)) {
      SCOPED_TRACE("x = " + x.what + " " + hex(x.v));
      const residue704 want = ref.mul(x.v, x.v);

      guarded_residue in_place;
      in_place.r = x.v;
      v.sqr(in_place.r, in_place.r, N);
      ASSERT_EQ(hex(in_place.r), hex(want)) << "dst = x";
      ASSERT_EQ(in_place.before, sentinel) << "write before dst = x";
      ASSERT_EQ(in_place.after, sentinel) << "write past dst = x";

      guarded_residue dst, input;
      input.r = x.v;
      v.sqr(dst.r, input.r, N);
      ASSERT_EQ(hex(dst.r), hex(want)) << "dst separate";
      ASSERT_EQ(hex(input.r), hex(x.v)) << "x was written";
      ASSERT_EQ(dst.before, sentinel) << "write before dst";
      ASSERT_EQ(dst.after, sentinel) << "write past dst";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(mont_sqr, mont_sqr_variant, testing::ValuesIn(variant_cases),
                         [](const testing::TestParamInfo<variant_case>& info) {
                           return std::string(info.param.name);
                         });

// The template picks the squaring of the run's shape and kernel. A two-limb
// modulus tells the shapes apart: the one-limb squaring ignores its limb 9.
template <class T>
class mont_sqr_template : public test_support::shape_kernel_test<T, seed> {};
TYPED_TEST_SUITE(mont_sqr_template, test_support::shape_kernels, test_support::shape_kernel_name);

TYPED_TEST(mont_sqr_template, matches_mont_mul) {
  constexpr modulus_shape shape = TypeParam::shape;
  constexpr mont_kernel kernel = TypeParam::kernel;
  SCOPED_TRACE(this->trace_);
  for (const modulus_case& m : moduli_for(shape, this->gen_, 20)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    ASSERT_EQ(shape_for(m.n), shape);
    const mont_reference ref(N);
    for (const operand& x : square_operands(N, ref, this->gen_)) {
      residue704 got, want;
      mont_sqr<shape, kernel>(got, x.v, N);
      mont_mul<shape, kernel>(want, x.v, x.v, N);
      ASSERT_EQ(hex(got), hex(want)) << "x = " << x.what << " " << hex(x.v);
    }
  }
}

// A chain of squarings in place equals as many products mont_mul(t, t), and
// GMP's: for N below 2^702, whose chains keep their values below 2N until
// the last square and write each square into t straight from the
// reduction, and above, whose chains reduce every square fully. Counts 0
// and 1 have no partly reduced square; operands near N give squares in
// [N, 2N) at once, and those with limb 0 zero the rarely taken quotient.
template <class T>
class mont_sqr_repeatedly_template : public test_support::shape_kernel_test<T, seed> {};
TYPED_TEST_SUITE(mont_sqr_repeatedly_template, test_support::shape_kernels,
                 test_support::shape_kernel_name);

TYPED_TEST(mont_sqr_repeatedly_template, equals_as_many_products) {
  constexpr modulus_shape shape = TypeParam::shape;
  constexpr mont_kernel kernel = TypeParam::kernel;
  SCOPED_TRACE(this->trace_);
  bool below_2_702 = false, above_2_702 = false;
  for (const modulus_case& m : moduli_for(shape, this->gen_, 12)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    (N[10] >> 62 == 0 ? below_2_702 : above_2_702) = true;
    const mont_reference ref(N);
    for (const operand& x : square_operands(N, ref, this->gen_)) {
      for (const std::uint32_t count : {0u, 1u, 2u, 3u, 40u}) {
        guarded_residue got;
        got.r = x.v;
        mont_sqr_repeatedly<shape, kernel>(got.r, count, N);
        residue704 want = x.v;
        residue704 want_mpz = x.v;
        for (std::uint32_t i = 0; i < count; ++i) {
          mont_mul<shape, kernel>(want, want, want, N);
          want_mpz = ref.mul(want_mpz, want_mpz);
        }
        ASSERT_EQ(hex(got.r), hex(want)) << count << " squares of x = " << x.what << " " << hex(x.v);
        ASSERT_EQ(hex(got.r), hex(want_mpz)) << "vs mpz, x = " << x.what;
        ASSERT_EQ(got.before, sentinel) << "write before t";
        ASSERT_EQ(got.after, sentinel) << "write past t";
      }
    }
  }
  EXPECT_TRUE(below_2_702 && above_2_702) << "the moduli miss a side of 2^702";
}

}  // namespace
}  // namespace sorvek
