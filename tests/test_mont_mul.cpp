// The Montgomery multiplications and the conversions into and out of
// Montgomery form, checked against GMP (x*y*2^-704 mod N computed with mpz)
// and against identities that hold for every N: (R mod N)*y*R^-1 = y and
// (N-1)^2 = 1, and from_mont(to_mont(v)) = v mod N.
//
// The moduli cover both shapes with k across its whole range for each n,
// including N just above 2^640 and just below 2^704, where the accumulator's
// overflow word and the final subtraction are exercised. The operands include
// 0, 1, N-1, N-2, R mod N and all-ones limbs, which carry through every word.
#include "arith/scalar/mont_form.hpp"
#include "arith/modulus.hpp"
#include "arith/scalar/mont_mul.hpp"
#include "mont_cases.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b6d756c;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::hex;
using test_support::describe;
using test_support::guarded_residue;
using test_support::modulus_case;
using test_support::moduli_of_shape;
using test_support::mont_reference;
using test_support::operand;
using test_support::operands_below;
using test_support::r_mod;
using test_support::sentinel;
using test_support::uniform_below;

using mont_mul_fn = void (*)(residue704&, const residue704&, const residue704&,
                             const residue704&);

struct variant_case {
  const char* name;
  mont_mul_fn mul;
  modulus_shape moduli;
  mont_kernel kernel;
};

// The two-limb variant is meant to be right on a one-limb modulus too, whose
// limb 9 is 0; the third row of each kernel holds it to the same results.
// The mulx/adx rows are built only for x86-64 and run only where the CPU has
// BMI2 and ADX.
const variant_case variant_cases[] = {
    {"two_limb", mont_mul_two_limb, modulus_shape::two_limb, mont_kernel::portable},
    {"one_limb", mont_mul_one_limb, modulus_shape::one_limb, mont_kernel::portable},
    {"two_limb_on_one_limb_moduli", mont_mul_two_limb, modulus_shape::one_limb,
     mont_kernel::portable},
#if defined(__x86_64__)
    {"two_limb_adx", mont_mul_two_limb_adx, modulus_shape::two_limb, mont_kernel::mulx_adx},
    {"one_limb_adx", mont_mul_one_limb_adx, modulus_shape::one_limb, mont_kernel::mulx_adx},
    {"two_limb_adx_on_one_limb_moduli", mont_mul_two_limb_adx, modulus_shape::one_limb,
     mont_kernel::mulx_adx},
#endif
};

class mont_mul_variant : public testing::TestWithParam<variant_case> {
 protected:
  void SetUp() override {
    if (GetParam().kernel == mont_kernel::mulx_adx && !cpu_has_mulx_adx()) {
      GTEST_SKIP() << "this CPU lacks BMI2 or ADX";
    }
  }
  std::mt19937_64 gen_{seed};
  const std::string trace_ = (testing::Message() << "seed 0x" << std::hex << seed).GetString();
};

TEST_P(mont_mul_variant, matches_mpz_for_every_pair_of_edge_and_random_operands) {
  SCOPED_TRACE(trace_);
  const variant_case& v = GetParam();
  for (const modulus_case& m : moduli_of_shape(v.moduli, gen_, 150)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    const mont_reference ref(N);
    const std::vector<operand> ops = operands_below(N, ref, gen_);
    for (const operand& x : ops) {
      for (const operand& y : ops) {
        residue704 got;
        v.mul(got, x.v, y.v, N);
        ASSERT_EQ(hex(got), hex(ref.mul(x.v, y.v)))
            << "x = " << x.what << " " << hex(x.v) << "\ny = " << y.what << " " << hex(y.v);
      }
    }
  }
}

TEST_P(mont_mul_variant, one_operand_at_or_above_n_is_still_fully_reduced) {
  // The search never does this, but the bound T < 2N needs only one operand
  // below N; an input left at N or above must not leave the output there.
  SCOPED_TRACE(trace_);
  const variant_case& v = GetParam();
  residue704 max_value;
  max_value.fill(all_ones);
  for (const modulus_case& m : moduli_of_shape(v.moduli, gen_, 100)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    const mont_reference ref(N);
    std::vector<residue704> high = {N, max_value, ref.at_or_above_n(gen_), ref.at_or_above_n(gen_)};
    std::vector<operand> low = operands_below(N, ref, gen_);
    for (const residue704& a : high) {
      for (const operand& b : low) {
        residue704 got;
        v.mul(got, a, b.v, N);
        ASSERT_EQ(hex(got), hex(ref.mul(a, b.v)))
            << "x = " << hex(a) << "\ny = " << b.what << " " << hex(b.v);
        v.mul(got, b.v, a, N);
        ASSERT_EQ(hex(got), hex(ref.mul(b.v, a)))
            << "x = " << b.what << " " << hex(b.v) << "\ny = " << hex(a);
      }
    }
  }
}

TEST_P(mont_mul_variant, identities_of_one_and_r) {
  // (R mod N)*y*R^-1 = y holds without any reference product, and
  // (N-1)^2 = (-1)^2 ties the largest operand to the smallest.
  SCOPED_TRACE(trace_);
  const variant_case& v = GetParam();
  for (const modulus_case& m : moduli_of_shape(v.moduli, gen_, 150)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    const mont_reference ref(N);
    const residue704 r = r_mod(N);
    std::vector<operand> ys = operands_below(N, ref, gen_);
    for (int i = 0; i < 8; ++i) ys.push_back({"uniform", uniform_below(ref, gen_)});
    for (const operand& y : ys) {
      SCOPED_TRACE("y = " + y.what + " " + hex(y.v));
      residue704 got;
      v.mul(got, r, y.v, N);
      ASSERT_EQ(hex(got), hex(y.v)) << "(R mod N)*y*R^-1";
      v.mul(got, y.v, r, N);
      ASSERT_EQ(hex(got), hex(y.v)) << "y*(R mod N)*R^-1";
      // Taking a residue out of Montgomery form is this product.
      v.mul(got, plain_one, y.v, N);
      ASSERT_EQ(hex(got), hex(ref.mul(plain_one, y.v))) << "1*y*R^-1";
    }
    residue704 n_minus_1 = N;
    n_minus_1[0] = 0;
    residue704 square_of_minus_1, square_of_1;
    v.mul(square_of_minus_1, n_minus_1, n_minus_1, N);
    v.mul(square_of_1, plain_one, plain_one, N);
    ASSERT_EQ(hex(square_of_minus_1), hex(square_of_1)) << "(N-1)^2 differs from 1*1";
  }
}

enum class aliasing { all_separate, dst_is_x_is_y, dst_is_y, dst_is_x, x_is_y };

struct aliasing_case {
  const char* what;
  aliasing pattern;
};

// The search squares in place (t = t*t) and multiplies into an operand
// (acc = power*acc), so dst must be allowed to be either operand or both.
constexpr aliasing_case aliasing_cases[] = {
    {"all separate", aliasing::all_separate},
    {"dst = x = y, squaring in place", aliasing::dst_is_x_is_y},
    {"dst = y, x another array", aliasing::dst_is_y},
    {"dst = x, y another array", aliasing::dst_is_x},
    {"dst separate, x = y", aliasing::x_is_y},
};


TEST_P(mont_mul_variant, aliased_operands_give_the_separate_array_result) {
  SCOPED_TRACE(trace_);
  const variant_case& v = GetParam();
  for (const modulus_case& m : moduli_of_shape(v.moduli, gen_, 30)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    const mont_reference ref(N);
    const std::vector<operand> ops = operands_below(N, ref, gen_);
    for (int pair = 0; pair < 20; ++pair) {
      const operand& x = ops[gen_() % ops.size()];
      const operand& y = ops[gen_() % ops.size()];
      SCOPED_TRACE("x = " + x.what + " " + hex(x.v) + "\ny = " + y.what + " " + hex(y.v));
      for (const aliasing_case& a : aliasing_cases) {
        SCOPED_TRACE(a.what);
        const bool square = a.pattern == aliasing::dst_is_x_is_y || a.pattern == aliasing::x_is_y;
        const residue704 x_copy = x.v;
        const residue704 y_copy = square ? x.v : y.v;
        residue704 want;
        v.mul(want, x_copy, y_copy, N);

        guarded_residue dst;
        guarded_residue input;
        switch (a.pattern) {
          case aliasing::all_separate:
            v.mul(dst.r, x.v, y.v, N);
            break;
          case aliasing::dst_is_x_is_y:
            dst.r = x.v;
            v.mul(dst.r, dst.r, dst.r, N);
            break;
          case aliasing::dst_is_y:
            dst.r = y.v;
            v.mul(dst.r, x.v, dst.r, N);
            break;
          case aliasing::dst_is_x:
            dst.r = x.v;
            v.mul(dst.r, dst.r, y.v, N);
            break;
          case aliasing::x_is_y:
            input.r = x.v;
            v.mul(dst.r, input.r, input.r, N);
            EXPECT_EQ(hex(input.r), hex(x.v)) << "the shared operand was written";
            break;
        }
        ASSERT_EQ(hex(dst.r), hex(want));
        ASSERT_EQ(dst.before, sentinel) << "write before dst";
        ASSERT_EQ(dst.after, sentinel) << "write past dst";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(mont_mul, mont_mul_variant, testing::ValuesIn(variant_cases),
                         [](const testing::TestParamInfo<variant_case>& info) {
                           return std::string(info.param.name);
                         });

// The template picks the variant of the run's shape and kernel. A two-limb
// modulus tells the shapes apart: the one-limb variant ignores its limb 9.
template <class T>
class mont_mul_template : public test_support::shape_kernel_test<T, seed> {};
TYPED_TEST_SUITE(mont_mul_template, test_support::shape_kernels, test_support::shape_kernel_name);

TYPED_TEST(mont_mul_template, matches_mpz) {
  constexpr modulus_shape shape = TypeParam::shape;
  constexpr mont_kernel kernel = TypeParam::kernel;
  SCOPED_TRACE(this->trace_);
  for (const modulus_case& m : moduli_of_shape(shape, this->gen_, 40)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    ASSERT_EQ(shape_for(m.n), shape);
    const mont_reference ref(N);
    const std::vector<operand> ops = operands_below(N, ref, this->gen_);
    for (const operand& x : ops) {
      for (const operand& y : ops) {
        residue704 got;
        mont_mul<shape, kernel>(got, x.v, y.v, N);
        ASSERT_EQ(hex(got), hex(ref.mul(x.v, y.v)))
            << "mont_mul: x = " << x.what << " " << hex(x.v) << "\ny = " << y.what << " "
            << hex(y.v);
      }
      residue704 r = x.v;
      from_mont<shape, kernel>(r, N);
      ASSERT_EQ(hex(r), hex(ref.mul(plain_one, x.v))) << "from_mont: " << x.what << " " << hex(x.v);
    }
  }
}

TEST(mont_mul_template, shape_changes_where_k_leaves_limb_9) {
  // Below n = 640, k*2^n reaches into limb 9; from n = 640 on it starts at
  // bit 640, the first bit of limb 10.
  EXPECT_EQ(shape_for(577), modulus_shape::two_limb);
  EXPECT_EQ(shape_for(639), modulus_shape::two_limb);
  EXPECT_EQ(shape_for(640), modulus_shape::one_limb);
  EXPECT_EQ(shape_for(703), modulus_shape::one_limb);
}

// Numerators v*2^704 for v below and above N, including all ones (v = 2^704-1).
std::vector<mont_numerator> numerators_for(const residue704& N, const mont_reference& ref,
                                           std::mt19937_64& gen) {
  std::vector<residue704> values;
  for (const operand& op : operands_below(N, ref, gen)) values.push_back(op.v);
  residue704 max_value;
  max_value.fill(all_ones);
  values.push_back(max_value);
  values.push_back(N);
  values.push_back(ref.at_or_above_n(gen));
  std::vector<mont_numerator> numerators;
  for (const residue704& v : values) {
    mont_numerator num{};
    std::copy(v.begin(), v.end(), num.begin() + residue_limbs);
    numerators.push_back(num);
  }
  return numerators;
}

TEST(to_mont, remainder_matches_mpz) {
  SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
  std::mt19937_64 gen(seed);
  for (modulus_shape shape : {modulus_shape::two_limb, modulus_shape::one_limb}) {
    for (const modulus_case& m : moduli_of_shape(shape, gen, 100)) {
      const residue704 N = make_modulus(m.k, m.n);
      SCOPED_TRACE(describe(m, N));
      const mont_reference ref(N);

      std::vector<mont_numerator> numerators = numerators_for(N, ref, gen);
      // Any 22-limb numerator, not only those laid out as v*2^704.
      for (int i = 0; i < 3; ++i) {
        mont_numerator num;
        for (mp_limb_t& w : num) w = gen();
        numerators.push_back(num);
      }
      for (const mont_numerator& num : numerators) {
        guarded_residue r;
        to_mont(r.r, num.data(), numerator_limbs, N);
        ASSERT_EQ(hex(r.r), hex(ref.reduce(num.data(), numerator_limbs)))
            << "numerator " << hex(num.data(), numerator_limbs);
        ASSERT_EQ(r.before, sentinel);
        ASSERT_EQ(r.after, sentinel);
      }

      guarded_residue r;
      to_mont(r.r, mont_radix.data(), residue_limbs + 1, N);
      ASSERT_EQ(hex(r.r), hex(ref.reduce(mont_radix.data(), residue_limbs + 1))) << "R mod N";
      ASSERT_EQ(r.before, sentinel);
      ASSERT_EQ(r.after, sentinel);
    }
  }
}

template <class T>
class mont_form : public test_support::shape_kernel_test<T, seed> {};
TYPED_TEST_SUITE(mont_form, test_support::shape_kernels, test_support::shape_kernel_name);

TYPED_TEST(mont_form, from_mont_undoes_to_mont) {
  constexpr modulus_shape shape = TypeParam::shape;
  SCOPED_TRACE(this->trace_);
  for (const modulus_case& m : moduli_of_shape(shape, this->gen_, 100)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    const mont_reference ref(N);
    for (const mont_numerator& num : numerators_for(N, ref, this->gen_)) {
      residue704 v;
      std::copy(num.begin() + residue_limbs, num.end(), v.begin());
      residue704 r;
      to_mont(r, num.data(), numerator_limbs, N);
      from_mont<shape, TypeParam::kernel>(r, N);
      ASSERT_EQ(hex(r), hex(ref.reduce(v))) << "v = " << hex(v);
    }
  }
}

}  // namespace
}  // namespace sorvek
