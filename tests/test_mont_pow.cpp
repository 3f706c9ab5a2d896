// mont_pow_odd, the windowed power T^k of the probable-prime test, against
// GMP's mpz_powm for both shapes and kernels. The exponents are the cases
// the window walk handles apart: e = 1 (no table), 3, 5 and 7 (part of the
// table, one window), windows split by zero runs shorter and longer than a
// window, a set bit alone at the bottom, and all 64 bits set.
#include "arith/modulus.hpp"
#include "arith/scalar/mont_pow.hpp"
#include "mont_cases.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b706f77;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::describe;
using test_support::hex;
using test_support::modulus_case;
using test_support::moduli_of_shape;
using test_support::mont_reference;
using test_support::mpz_value;
using test_support::r_mod;
using test_support::residue_of;
using test_support::set_limbs;
using test_support::uniform_below;

struct exponent_case {
  const char* what;
  std::uint64_t e;
};

const exponent_case exponent_cases[] = {
    {"1", 1},
    {"3", 3},
    {"5", 5},
    {"7", 7},
    {"9 = 1001b, two windows around two zeros", 9},
    {"15 = 1111b, windows 111 and 1", 15},
    {"0b1011'0110'1101, windows that end early", 0b1011'0110'1101},
    {"2^63+1, a 62-bit zero run", (std::uint64_t{1} << 63) + 1},
    {"2^63+2^32+1", (std::uint64_t{1} << 63) + (std::uint64_t{1} << 32) + 1},
    {"2^64-3", all_ones - 2},
    {"2^64-1, all bits set", all_ones},
};

// x^e*R^(1-e) mod N, with x and the result in Montgomery form.
residue704 reference_power(const residue704& x, std::uint64_t e, const residue704& N) {
  mpz_value n, radix, plain, exponent;
  set_limbs(n.v, N.data(), residue_limbs);
  mpz_set_ui(radix.v, 1);
  mpz_mul_2exp(radix.v, radix.v, 704);
  mpz_mod(radix.v, radix.v, n.v);
  mpz_value radix_inverse;
  EXPECT_NE(mpz_invert(radix_inverse.v, radix.v, n.v), 0);
  set_limbs(plain.v, x.data(), residue_limbs);
  mpz_mul(plain.v, plain.v, radix_inverse.v);
  mpz_import(exponent.v, 1, -1, sizeof e, 0, 0, &e);
  mpz_powm(plain.v, plain.v, exponent.v, n.v);
  mpz_mul(plain.v, plain.v, radix.v);
  mpz_mod(plain.v, plain.v, n.v);
  return residue_of(plain.v);
}

template <class T>
class mont_pow_odd_template : public test_support::shape_kernel_test<T, seed> {};
TYPED_TEST_SUITE(mont_pow_odd_template, test_support::shape_kernels,
                 test_support::shape_kernel_name);

TYPED_TEST(mont_pow_odd_template, matches_mpz_powm) {
  constexpr modulus_shape shape = TypeParam::shape;
  SCOPED_TRACE(this->trace_);
  std::mt19937_64& gen = this->gen_;
  for (const modulus_case& m : moduli_of_shape(shape, gen, 6)) {
    const residue704 N = make_modulus(m.k, m.n);
    SCOPED_TRACE(describe(m, N));
    const mont_reference ref(N);
    const std::vector<residue704> bases = {uniform_below(ref, gen), uniform_below(ref, gen),
                                           r_mod(N)};
    for (const residue704& x : bases) {
      std::vector<exponent_case> exponents(std::begin(exponent_cases), std::end(exponent_cases));
      exponents.push_back({"random", gen() | 1});
      for (const exponent_case& c : exponents) {
        residue704 got;
        mont_pow_odd<shape, TypeParam::kernel>(got, x, c.e, N);
        ASSERT_EQ(hex(got), hex(reference_power(x, c.e, N)))
            << "e = " << c.what << " (" << c.e << "), x = " << hex(x);
      }
    }
  }
}

}  // namespace
}  // namespace sorvek
