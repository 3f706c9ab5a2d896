// Independent references for the sieve and the search counts, computed a
// different way from the program: the primes by a sieve of Eratosthenes,
// the first multiple of each by GMP's modular inverse, and the probable-prime
// test by mpz_powm. Slow, but they share no code with what they check.
#pragma once

#include "mpz_support.hpp"

#include <gmp.h>

#include <cstdint>
#include <vector>

namespace sorvek::reference {

// The odd primes from 3 up to and including limit.
inline std::vector<std::uint32_t> odd_primes_up_to(std::uint32_t limit) {
  std::vector<bool> composite(limit + 1, false);
  std::vector<std::uint32_t> primes;
  for (std::uint32_t p = 3; p <= limit; p += 2) {
    if (composite[p]) continue;
    primes.push_back(p);
    for (std::uint64_t m = std::uint64_t{p} * p; m <= limit; m += 2 * p) composite[m] = true;
  }
  return primes;
}

// The least i >= 0 with p | (k0+2i)*2^n+1: i = (-(2^n)^-1 - k0) / 2 mod p.
inline std::uint32_t first_multiple_index(std::uint32_t p, std::uint64_t k0, std::uint32_t n) {
  mpz_t a, m;
  mpz_init_set_ui(m, p);
  mpz_init_set_ui(a, 2);
  mpz_powm_ui(a, a, n, m);
  mpz_invert(a, a, m);
  mpz_neg(a, a);
  mpz_sub_ui(a, a, k0 % p);
  mpz_t two;
  mpz_init_set_ui(two, 2);
  mpz_invert(two, two, m);
  mpz_mul(a, a, two);
  mpz_mod(a, a, m);
  const auto i = static_cast<std::uint32_t>(mpz_get_ui(a));
  mpz_clear(two);
  mpz_clear(a);
  mpz_clear(m);
  return i;
}

// For i < count: whether no odd prime up to largest_prime divides
// (k0+2i)*2^n+1.
inline std::vector<bool> sieve_survivors(std::uint64_t k0, std::uint64_t count, std::uint32_t n,
                                         std::uint32_t largest_prime) {
  std::vector<bool> survives(count, true);
  for (std::uint32_t p : odd_primes_up_to(largest_prime)) {
    for (std::uint64_t i = first_multiple_index(p, k0, n); i < count; i += p) survives[i] = false;
  }
  return survives;
}

// Whether 2^(N-1) = 1 (mod N) for N = k*2^n+1.
inline bool is_base2_probable_prime(std::uint64_t k, std::uint32_t n) {
  mpz_t N, e, r, two;
  mpz_inits(N, e, r, nullptr);
  mpz_init_set_ui(two, 2);
  test_support::set_candidate(N, k, n);
  mpz_sub_ui(e, N, 1);
  mpz_powm(r, two, e, N);
  const bool passes = mpz_cmp_ui(r, 1) == 0;
  mpz_clears(N, e, r, two, nullptr);
  return passes;
}

struct counts {
  std::uint64_t total = 0;
  std::uint64_t sieve_survivors = 0;
  std::uint64_t prp_count = 0;
};

// The counts of a search over the odd k from k0 to k1 (both odd, k0 <= k1).
inline counts search_counts(std::uint64_t k0, std::uint64_t k1, std::uint32_t n,
                            std::uint32_t largest_prime) {
  counts c;
  c.total = (k1 - k0) / 2 + 1;
  const std::vector<bool> survives = sieve_survivors(k0, c.total, n, largest_prime);
  for (std::uint64_t i = 0; i < c.total; ++i) {
    if (!survives[i]) continue;
    ++c.sieve_survivors;
    if (is_base2_probable_prime(k0 + 2 * i, n)) ++c.prp_count;
  }
  return c;
}

}  // namespace sorvek::reference
