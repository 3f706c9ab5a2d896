// build_sieve_primes: the sieving primes, and for each the first bit it
// clears in the block that begins at k0.
//
// A bit i of that block stands for k = k0 + 2i. p divides k*2^n+1 exactly
// when k = -2^-n (mod p), that is 2i = -2^-n - k0 (mod p). All divisions of
// the sieve happen here, once per prime and run; the block sieve then only
// adds and compares.
#include "sieve/sieve_primes.hpp"

#include "debug_assert.hpp"
#include "sieve/mod64.hpp"

#include <primesieve.hpp>

#include <array>

namespace sorvek {

namespace {

// Primes whose start positions are worked out side by side.
constexpr std::uint32_t start_lanes = 4;

}  // namespace

std::uint32_t sieve_start_position(std::uint32_t p, std::uint64_t k0, std::uint32_t n) {
  ASSERT(p % 2 == 1 && p >= 3 && p < (1u << 21));
  const std::uint64_t p_neg_inv = neg_inverse_mod_word(p);
  return static_cast<std::uint32_t>(
      first_multiple_index(inverse_power_of_two(n, p, p_neg_inv), k0 % p, p));
}

void build_sieve_primes(sieve_table& sieve_primes, std::uint64_t k0, std::uint32_t n) {
  // The primes from primesieve's segmented sieve of Eratosthenes, straight
  // into the rows: a fraction of a millisecond, where testing each odd
  // number by trial division took a hundred.
  primesieve::iterator primes(3, largest_sieve_prime);
  for (sieve_entry& row : sieve_primes) row.prime = static_cast<std::uint32_t>(primes.next_prime());
  static_assert(sieve_prime_count % start_lanes == 0);
  // Four primes' chains of 2^-n mod p run side by side.
  for (std::uint32_t row = 0; row < sieve_prime_count; row += start_lanes) {
    std::array<std::uint64_t, start_lanes> p, p_neg_inv;
    for (std::uint32_t lane = 0; lane < start_lanes; ++lane) {
      p[lane] = sieve_primes[row + lane].prime;
      p_neg_inv[lane] = neg_inverse_mod_word(p[lane]);
    }
    const std::array<std::uint64_t, start_lanes> t = inverse_powers_of_two(n, p, p_neg_inv);
    for (std::uint32_t lane = 0; lane < start_lanes; ++lane) {
      const std::uint64_t start = first_multiple_index(t[lane], k0 % p[lane], p[lane]);
      sieve_primes[row + lane].next_bit = static_cast<std::uint32_t>(start);
    }
  }
  ASSERT(sieve_primes[sieve_prime_count - 1].prime == largest_sieve_prime);
}

}  // namespace sorvek
