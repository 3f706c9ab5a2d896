// confirm_divisor: finds each m with N | a^(2^m)+b^(2^m) by plain GMP
// arithmetic, tests N for primality and reports the factor.
#include "candidate/confirm_divisor.hpp"

#include "candidate/result_line.hpp"
#include "config.hpp"

#include <gmp.h>

namespace sorvek {

factor_tally confirm_divisor(std::uint64_t k, std::uint32_t n, std::uint32_t a, std::uint32_t b) {
  factor_tally tally;
  mpz_t x, y, N, s;
  mpz_init_set_ui(x, a);
  mpz_init_set_ui(y, b);
  mpz_init(N);
  mpz_init(s);
  mpz_set_ui(N, k);
  mpz_mul_2exp(N, N, n);
  mpz_add_ui(N, N, 1);

  for (std::uint32_t m = 1; m < n; ++m) {
    mpz_powm_ui(x, x, 2, N);  // a^(2^m) mod N
    mpz_powm_ui(y, y, 2, N);  // b^(2^m) mod N
    mpz_add(s, x, y);
    if (mpz_cmp(s, N) >= 0) mpz_sub(s, s, N);
    if (mpz_sgn(s) != 0) continue;
    // The screen's equality proves nothing for a composite N that passed
    // the base-2 test; only a prime is reported. Every m is examined.
    if (mpz_probab_prime_p(N, primality_repetitions) <= 0) continue;
    char line[result_line_capacity];
    const std::size_t length = format_result_line(line, k, n, a, b, m);
    ++tally.reported;
    if (!report_factor(line, length)) ++tally.unrecorded;
  }
  mpz_clear(x);
  mpz_clear(y);
  mpz_clear(N);
  mpz_clear(s);
  return tally;
}

}  // namespace sorvek
