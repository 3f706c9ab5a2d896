// An independent reference for the factors a search must report, from the
// mathematics alone, with GMP integers and none of the program's code.
//
// A prime N = k*2^n+1 divides a^(2^m)+b^(2^m) exactly when (a/b)^(2^m) = -1
// (mod N); then a^(2^n) = b^(2^n). Of the pairs 1 <= b < a <= 12 only the
// primitive ones are reported: a pair with a common factor g divides where
// (a/g, b/g) does, and a pair of two squares (4, 1), (9, 1), (9, 4) where
// its roots do, one m higher. A factor of 2^(2^m)+1 also divides
// 8^(2^m)+1 and is reported once, as (2, 1).
#pragma once

#include "mpz_support.hpp"
#include "reference_search.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace sorvek::reference {

inline bool is_square(std::uint32_t x) {
  for (std::uint32_t r = 1; r * r <= x; ++r) {
    if (r * r == x) return true;
  }
  return false;
}

// The line that names N = k*2^n+1 as a factor of a^(2^m)+b^(2^m).
inline std::string factor_line(std::uint64_t k, std::uint32_t n, std::uint32_t a, std::uint32_t b,
                               std::uint32_t m) {
  char text[160];
  const std::string candidate = k == 1 ? "2^" + std::to_string(n) + "+1"
                                       : std::to_string(k) + "*2^" + std::to_string(n) + "+1";
  if (b == 1) {
    std::snprintf(text, sizeof text, " | %u^2^%u+1\n", a, m);
  } else {
    std::snprintf(text, sizeof text, " | %u^2^%u+%u^2^%u\n", a, m, b, m);
  }
  return candidate + text;
}

// The m from 1 to n-1 with N | a^(2^m)+b^(2^m), found by squaring both.
inline std::vector<std::uint32_t> dividing_exponents(const mpz_t N, std::uint32_t n, std::uint32_t a,
                                                     std::uint32_t b) {
  std::vector<std::uint32_t> found;
  test_support::mpz_value x, y, s;
  mpz_set_ui(x.v, a);
  mpz_set_ui(y.v, b);
  for (std::uint32_t m = 1; m < n; ++m) {
    mpz_mul(x.v, x.v, x.v);
    mpz_mod(x.v, x.v, N);
    mpz_mul(y.v, y.v, y.v);
    mpz_mod(y.v, y.v, N);
    mpz_add(s.v, x.v, y.v);
    if (mpz_divisible_p(s.v, N)) found.push_back(m);
  }
  return found;
}

// The result lines for N = k*2^n+1, in the order they are reported: (2, 1)
// or else (8, 1) first, then the other pairs by a and then b.
inline std::vector<std::string> factor_lines_of(std::uint64_t k, std::uint32_t n) {
  std::vector<std::string> lines;
  test_support::mpz_value N;
  test_support::set_candidate(N.v, k, n);

  // a^(2^n) mod N for every base: a pair can divide only when these agree,
  // which spares the search for m, and the primality test, everywhere else.
  std::array<test_support::mpz_value, 13> power;
  test_support::mpz_value e;
  mpz_setbit(e.v, n);
  for (std::uint32_t a = 1; a <= 12; ++a) {
    mpz_set_ui(power[a].v, a);
    mpz_powm(power[a].v, power[a].v, e.v, N.v);
  }
  bool is_prime_known = false;
  bool is_prime = false;
  auto add_lines_of = [&](std::uint32_t a, std::uint32_t b) {
    if (mpz_cmp(power[a].v, power[b].v) != 0) return false;
    if (!is_prime_known) {
      is_prime = mpz_probab_prime_p(N.v, 25) != 0;
      is_prime_known = true;
    }
    if (!is_prime) return false;
    const std::vector<std::uint32_t> ms = dividing_exponents(N.v, n, a, b);
    for (std::uint32_t m : ms) lines.push_back(factor_line(k, n, a, b, m));
    return !ms.empty();
  };
  if (!add_lines_of(2, 1)) add_lines_of(8, 1);
  for (std::uint32_t a = 3; a <= 12; ++a) {
    for (std::uint32_t b = 1; b < a; ++b) {
      if (a == 8 && b == 1) continue;
      if (std::gcd(a, b) != 1 || (is_square(a) && is_square(b))) continue;
      add_lines_of(a, b);
    }
  }
  return lines;
}

struct search_outcome {
  reference::counts counts;
  std::vector<std::string> factor_lines;  // in the order they are reported
};

// The counts and result lines of a search over the odd k from k0 to k1
// (both odd, k0 <= k1). Candidates with a small prime factor, or that fail
// the base-2 test, are composite and skipped before the costly part.
inline search_outcome search(std::uint64_t k0, std::uint64_t k1, std::uint32_t n,
                             std::uint32_t largest_prime) {
  search_outcome outcome;
  counts& c = outcome.counts;
  c.total = (k1 - k0) / 2 + 1;
  const std::vector<bool> survives = sieve_survivors(k0, c.total, n, largest_prime);
  for (std::uint64_t i = 0; i < c.total; ++i) {
    if (!survives[i]) continue;
    ++c.sieve_survivors;
    const std::uint64_t k = k0 + 2 * i;
    if (!is_base2_probable_prime(k, n)) continue;
    ++c.prp_count;
    for (std::string& line : factor_lines_of(k, n)) outcome.factor_lines.push_back(std::move(line));
  }
  return outcome;
}

}  // namespace sorvek::reference
