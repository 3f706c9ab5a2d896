// The check of a result line's claim, with GMP's integer functions alone:
// first whether the line is in the search's form, then the arithmetic.
#pragma once

#include "verify/result_line.hpp"

namespace sorvek::verify {

enum class claim_verdict {
  holds,
  k_even,           // k*2^n+1 has another form with k odd, the one the search writes
  a_above_12,       // the search tries the bases 1 <= b < a <= 12 only
  common_factor,    // gcd(a, b) > 1: the number is c^(2^m) times a smaller one
  too_large,        // N >= 2^2048, beyond the largest modulus the searches use
  m_not_below_n,    // no prime k*2^n+1 with k odd divides a^(2^m)+b^(2^m), m >= n
  does_not_divide,
  composite,
};

// Whether the line's claim is in the search's form (k odd, 1 <= b < a <= 12,
// gcd(a, b) = 1, N = k*2^n+1 < 2^2048, m < n), judged in that order before
// any arithmetic but the making of N; then whether N divides
// a^(2^m)+b^(2^m), by two modular powers and a sum (one power and 1 for
// b = 1), and then whether N is prime by mpz_probab_prime_p with 25
// repetitions. Divisibility is judged first: a composite N that divides is
// told apart from an N that does not. The form bounds the work whatever the
// line says: N has at most 2048 bits and each power takes m < 2048
// squarings modulo N. A true line, primality test included, takes about
// 1 ms at 704 bits on a 2 GHz core, and some tens of ms at 2048 bits.
claim_verdict check_claim(const result_claim& claim);

}  // namespace sorvek::verify
