// check_claim: N | a^(2^m)+b^(2^m) as (a^e mod N) + (b^e mod N) = 0 mod N
// with e = 2^m, then N prime with GMP's probabilistic test.
#include "verify/check_claim.hpp"

#include <gmp.h>

namespace sorvek::verify {

namespace {

// Repetitions of mpz_probab_prime_p; the same number the search uses before
// it reports a factor, so that a line that passes here passed as much there.
constexpr int primality_repetitions = 25;

}  // namespace

claim_verdict check_claim(const result_claim& claim) {
  mpz_t N, e, x, y;
  mpz_init_set_str(N, claim.k.c_str(), 10);
  mpz_mul_2exp(N, N, claim.n);
  mpz_add_ui(N, N, 1);
  mpz_init_set_ui(e, 1);
  mpz_mul_2exp(e, e, claim.m);
  mpz_init_set_ui(x, claim.a);
  mpz_init_set_ui(y, claim.b);
  mpz_powm(x, x, e, N);
  mpz_powm(y, y, e, N);  // 1 for the one-base form
  mpz_add(x, x, y);
  mpz_mod(x, x, N);
  claim_verdict verdict = claim_verdict::holds;
  if (mpz_sgn(x) != 0) {
    verdict = claim_verdict::does_not_divide;
  } else if (mpz_probab_prime_p(N, primality_repetitions) == 0) {
    verdict = claim_verdict::composite;
  }
  mpz_clear(N);
  mpz_clear(e);
  mpz_clear(x);
  mpz_clear(y);
  return verdict;
}

}  // namespace sorvek::verify
