// 2^-n mod p by Montgomery reductions, lane by lane, checked by the
// identity 2^-n * 2^n = 1 (mod p) with 2^n mod p from square-and-multiply
// by division: no code in common with the reductions. The primes run from
// 3 to the largest below 2^63, the routine's bound; n covers 0, both sides
// of each multiple of 64 (where the last, partial reduction is skipped or
// not) and both bands of the search.
#include "sieve/mod64.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace sorvek {
namespace {

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(static_cast<u128>(a) * b % p);
}

std::uint64_t power_of_two_mod(std::uint32_t n, std::uint64_t p) {
  std::uint64_t r = 1 % p, b = 2 % p;
  for (; n != 0; n >>= 1, b = mul_mod(b, b, p)) {
    if (n & 1) r = mul_mod(r, b, p);
  }
  return r;
}

// Groups of four primes as the sieves pass them: small, the top of the
// fixed table and the deep primes up to 2^44, and up to 2^63 - 25, the
// largest prime below 2^63. The last group repeats a prime, as the deep
// sieve's short groups do.
constexpr std::array<std::array<std::uint64_t, 4>, 4> prime_groups = {{
    {3, 5, 7, 65537},
    {1742537, 1742539, 4194301, 4294967291},
    {1099511627689, 17592186044399, (std::uint64_t{1} << 61) - 1, (std::uint64_t{1} << 63) - 25},
    {(std::uint64_t{1} << 63) - 25, (std::uint64_t{1} << 63) - 25, 3, 3},
}};

constexpr std::uint32_t exponents[] = {0,   1,   2,   63,  64,  65,  127, 128, 129, 576,
                                       577, 600, 639, 640, 641, 660, 703, 704, 4096, 100001};

TEST(Mod64, InversePowersOfTwoTimesTwoToTheNAreOne) {
  for (const std::array<std::uint64_t, 4>& p : prime_groups) {
    std::array<std::uint64_t, 4> p_neg_inv;
    for (std::size_t lane = 0; lane < 4; ++lane) {
      p_neg_inv[lane] = neg_inverse_mod_word(p[lane]);
      ASSERT_EQ(p[lane] * (0 - p_neg_inv[lane]), 1u) << "p^-1 mod 2^64 for p " << p[lane];
    }
    for (const std::uint32_t n : exponents) {
      const std::array<std::uint64_t, 4> t = inverse_powers_of_two(n, p, p_neg_inv);
      for (std::size_t lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(testing::Message() << "p " << p[lane] << ", n " << n << ", lane " << lane);
        ASSERT_LT(t[lane], p[lane]);
        EXPECT_EQ(mul_mod(t[lane], power_of_two_mod(n, p[lane]), p[lane]), 1u);
        EXPECT_EQ(inverse_power_of_two(n, p[lane], p_neg_inv[lane]), t[lane])
            << "one lane alone gives another value";
      }
    }
  }
}

}  // namespace
}  // namespace sorvek
