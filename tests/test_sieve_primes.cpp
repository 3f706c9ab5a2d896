// The sieve prime table: its primes, and the start position of each prime
// checked by direct division of the candidate it points at.
#include "reference_search.hpp"
#include "sieve/sieve_primes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace sorvek {
namespace {

// True when p divides (k0+2i)*2^n+1, computed with GMP integers.
bool divides_candidate(std::uint32_t p, std::uint64_t k0, std::uint64_t i, std::uint32_t n) {
  mpz_t k, N;
  mpz_init_set_ui(k, k0);
  mpz_add_ui(k, k, 2 * i);  // may exceed 2^64 for k0 near 2^64
  mpz_init(N);
  mpz_mul_2exp(N, k, n);
  mpz_add_ui(N, N, 1);
  const bool divides = mpz_divisible_ui_p(N, p) != 0;
  mpz_clear(N);
  mpz_clear(k);
  return divides;
}

TEST(SievePrimes, TableHoldsTheOddPrimesFrom3ToTheLargestSievePrimeInOrder) {
  const auto table = std::make_unique<sieve_table>();
  build_sieve_primes(*table, 1, 640);
  const std::vector<std::uint32_t> primes = reference::odd_primes_up_to(largest_sieve_prime);
  ASSERT_EQ(primes.size(), table->size());
  for (std::size_t row = 0; row < primes.size(); ++row) {
    ASSERT_EQ((*table)[row].prime, primes[row]) << "row " << row;
  }
}

// Start positions are the least i with p | (k0+2i)*2^n+1. Since p is prime
// and 2^n*2 is invertible mod p, there is exactly one such i below p, so
// "divides at i" and "i < p" together pin it down.
TEST(SievePrimes, StartPositionsPointAtTheFirstCandidateEachPrimeDivides) {
  const std::uint64_t seed = 20261222;
  std::mt19937_64 random(seed);
  const auto table = std::make_unique<sieve_table>();
  struct start { std::uint64_t k0; std::uint32_t n; };
  std::vector<start> starts = {
      {(std::uint64_t{1} << 63) + 1, 577}, {1, 703}, {1, 640},
      {~std::uint64_t{0}, 640}, {~std::uint64_t{0} - 2, 600}, {0x123456789ABCDEF1, 640}};
  for (int i = 0; i < 6; ++i) {
    starts.push_back({random() | 1, static_cast<std::uint32_t>(577 + random() % 63)});
    starts.push_back({random() | 1, static_cast<std::uint32_t>(640 + random() % 64)});
  }
  // The table is built for the first two starts, one per band of n; the
  // others check the start-position routine that fills it on sampled primes.
  for (std::size_t which = 0; which < starts.size(); ++which) {
    const start& s = starts[which];
    SCOPED_TRACE("seed " + std::to_string(seed) + ", k0 " + std::to_string(s.k0) + ", n " +
                 std::to_string(s.n));
    const bool built = which < 2;
    if (built) build_sieve_primes(*table, s.k0, s.n);
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < 64; ++row) rows.push_back(row);
    for (std::size_t row = table->size() - 64; row < table->size(); ++row) rows.push_back(row);
    for (int j = 0; j < 200; ++j) rows.push_back(random() % table->size());
    for (std::size_t row : rows) {
      const std::uint32_t p = (*table)[row].prime;
      const std::uint32_t i = built ? (*table)[row].next_bit : sieve_start_position(p, s.k0, s.n);
      ASSERT_LT(i, p) << "prime " << p;
      ASSERT_TRUE(divides_candidate(p, s.k0, i, s.n)) << "prime " << p;
    }
  }
}

TEST(SievePrimes, KnownStartPositions) {
  struct known { std::uint64_t k0; std::uint32_t n; std::uint32_t p; std::uint32_t start; };
  // 3 | 2^703+1 and 5, 7 | 3*2^703+1.
  const known cases[] = {
      {1, 703, 3, 0}, {1, 703, 5, 1}, {1, 703, 7, 1},
      {0x123456789ABCDEF1, 640, 3, 2}, {0x123456789ABCDEF1, 640, 5, 4},
      {0x123456789ABCDEF1, 640, 7, 2}, {0x123456789ABCDEF1, 640, 11, 7},
      {0x123456789ABCDEF1, 640, 13, 3}, {0x123456789ABCDEF1, 640, 17, 3},
      {0x123456789ABCDEF1, 640, 1742539, 1057151},
  };
  for (const known& c : cases) {
    SCOPED_TRACE("p " + std::to_string(c.p) + ", k0 " + std::to_string(c.k0));
    EXPECT_EQ(sieve_start_position(c.p, c.k0, c.n), c.start);
    EXPECT_EQ(reference::first_multiple_index(c.p, c.k0, c.n), c.start);
  }
}

}  // namespace
}  // namespace sorvek
