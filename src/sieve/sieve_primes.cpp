// build_sieve_primes: the sieving primes by trial division, and for each the
// first bit it clears in the block that begins at k0.
//
// A bit i of that block stands for k = k0 + 2i. p divides k*2^n+1 exactly
// when k = -2^-n (mod p), that is 2i = -2^-n - k0 (mod p). All divisions of
// the sieve happen here, once per prime and run; the block sieve then only
// adds and compares.
#include "sieve/sieve_primes.hpp"

#include "debug_assert.hpp"

#include <cmath>

namespace sorvek {

namespace {

// Trial division by the odd d up to the square root. For every p the table
// reaches (below 2^21), the double square root truncates to the exact
// integer square root, squares of primes included.
bool is_odd_prime(std::uint32_t p) {
  const auto s = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(p)));
  for (std::uint32_t d = 3; d <= s; d += 2) {
    if (p % d == 0) return false;
  }
  return true;
}

// base^e mod p, square-and-multiply from the lowest bit of e. Products are
// below p^2 < 2^42.
std::uint32_t pow_mod(std::uint32_t base, std::uint32_t e, std::uint32_t p) {
  std::uint64_t result = 1;
  std::uint64_t b = base;
  for (;;) {
    if (e & 1) result = result * b % p;
    e >>= 1;
    if (e == 0) break;
    b = b * b % p;
  }
  return static_cast<std::uint32_t>(result);
}

}  // namespace

std::uint32_t sieve_start_position(std::uint32_t p, std::uint64_t k0, std::uint32_t n) {
  ASSERT(p % 2 == 1 && p >= 3 && p < (1u << 21));
  const std::uint32_t inverse_of_two = (p + 1) / 2;
  const std::uint32_t t = pow_mod(inverse_of_two, n, p);  // 2^-n mod p, in 1..p-1
  const auto r = static_cast<std::uint32_t>(k0 % p);
  const std::uint32_t v = p - t;
  const std::uint32_t u = v >= r ? v - r : v - r + p;  // -2^-n - k0 mod p
  // Halve u modulo p: the bit index i satisfies 2i = u (mod p).
  return u % 2 == 0 ? u / 2 : (u + p) / 2;
}

void build_sieve_primes(sieve_table& sieve_primes, std::uint64_t k0, std::uint32_t n) {
  std::uint32_t count = 0;
  for (std::uint32_t p = 3; count < sieve_prime_count; p += 2) {
    if (is_odd_prime(p)) {
      sieve_primes[count] = {p, sieve_start_position(p, k0, n)};
      ++count;
    }
  }
  ASSERT(sieve_primes[sieve_prime_count - 1].prime == largest_sieve_prime);
}

}  // namespace sorvek
