// check_claim: the search's form from the line's numbers; then
// N | a^(2^m)+b^(2^m) as (a^e mod N) + (b^e mod N) = 0 mod N with e = 2^m,
// then N prime with GMP's probabilistic test.
#include "verify/check_claim.hpp"

#include "driver/search_limits.hpp"

#include <gmp.h>

#include <numeric>

namespace sorvek::verify {

namespace {

// Repetitions of mpz_probab_prime_p; the same number the search uses before
// it reports a factor, so that a line that passes here passed as much there.
constexpr int primality_repetitions = 25;

// The candidates of the searches stay below 2^2048, the size of sorvek-any's
// largest modulus (sorvek's stay below 2^704).
constexpr unsigned long modulus_bits = any_high_bits;

// 2^2048 has 617 decimal digits; a k with more cannot make N < 2^2048, and
// is turned away before it is read into a number of whatever size the line
// gives it.
constexpr std::size_t max_k_digits = 617;

// The part of the form that the numbers of the line tell without N; a k
// or an n too large to make N < 2^2048 is among them.
claim_verdict form_fault(const result_claim& claim) {
  if ((claim.k.back() - '0') % 2 == 0) return claim_verdict::k_even;
  if (claim.a > 12) return claim_verdict::a_above_12;
  if (std::gcd(claim.a, claim.b) != 1) return claim_verdict::common_factor;
  if (claim.n >= modulus_bits || claim.k.size() > max_k_digits) return claim_verdict::too_large;
  return claim_verdict::holds;
}

}  // namespace

claim_verdict check_claim(const result_claim& claim) {
  const claim_verdict fault = form_fault(claim);
  if (fault != claim_verdict::holds) return fault;

  mpz_t N, e, x, y;
  mpz_init_set_str(N, claim.k.c_str(), 10);
  mpz_mul_2exp(N, N, claim.n);
  mpz_add_ui(N, N, 1);
  // For a prime N not dividing a or b, (a/b)^(2^m) = -1 mod N gives a/b the
  // order 2^(m+1), which divides N-1 = k*2^n with k odd: m+1 <= n.
  claim_verdict bound_fault = claim_verdict::holds;
  if (mpz_sizeinbase(N, 2) > modulus_bits) {
    bound_fault = claim_verdict::too_large;
  } else if (claim.m >= claim.n) {
    bound_fault = claim_verdict::m_not_below_n;
  }
  if (bound_fault != claim_verdict::holds) {
    mpz_clear(N);
    return bound_fault;
  }
  mpz_init_set_ui(e, 1);
  mpz_mul_2exp(e, e, claim.m);  // m < n < 2048 bits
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
