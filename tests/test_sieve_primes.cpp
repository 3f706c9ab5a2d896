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

// The table as it was first built: each odd number tested by trial division
// up to its square root, and 2^-n mod p by square-and-multiply on
// (p+1)/2 = 2^-1 with a division per step. Slow and plain; it shares no
// code with the table's primes or the Montgomery reductions.
namespace trial_division {

bool is_odd_prime(std::uint32_t p) {
  for (std::uint32_t d = 3; d * d <= p; d += 2) {
    if (p % d == 0) return false;
  }
  return true;
}

std::uint32_t pow_mod(std::uint64_t b, std::uint32_t e, std::uint32_t p) {
  std::uint64_t r = 1;
  for (; e != 0; e >>= 1, b = b * b % p) {
    if (e & 1) r = r * b % p;
  }
  return static_cast<std::uint32_t>(r);
}

std::vector<sieve_entry> table(std::uint64_t k0, std::uint32_t n) {
  std::vector<sieve_entry> rows;
  for (std::uint32_t p = 3; rows.size() < sieve_prime_count; p += 2) {
    if (!is_odd_prime(p)) continue;
    const std::uint32_t v = p - pow_mod((p + 1) / 2, n, p);  // -2^-n mod p, in 1..p-1
    const auto r = static_cast<std::uint32_t>(k0 % p);
    const std::uint32_t u = v >= r ? v - r : v - r + p;
    rows.push_back({p, u % 2 == 0 ? u / 2 : (u + p) / 2});
  }
  return rows;
}

}  // namespace trial_division

// Every row, prime and start position, equals the trial-division table's,
// for n in both bands, with n a multiple of 64 and not, and k0 at both ends
// of its range.
TEST(SievePrimes, TableEqualsTheTrialDivisionTable) {
  struct start { std::uint64_t k0; std::uint32_t n; };
  const start starts[] = {{1, 640}, {~std::uint64_t{0}, 703}, {0x123456789ABCDEF1, 577},
                          {(std::uint64_t{1} << 63) + 1, 639}, {3, 704 - 64}};
  const auto table = std::make_unique<sieve_table>();
  for (const start& s : starts) {
    SCOPED_TRACE("k0 " + std::to_string(s.k0) + ", n " + std::to_string(s.n));
    build_sieve_primes(*table, s.k0, s.n);
    const std::vector<sieve_entry> expected = trial_division::table(s.k0, s.n);
    ASSERT_EQ(expected.size(), table->size());
    for (std::size_t row = 0; row < expected.size(); ++row) {
      ASSERT_EQ((*table)[row].prime, expected[row].prime) << "row " << row;
      ASSERT_EQ((*table)[row].next_bit, expected[row].next_bit) << "prime " << expected[row].prime;
    }
  }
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
