// The arithmetic check of a result line's claim, with GMP's integer
// functions alone.
#pragma once

#include "verify/result_line.hpp"

namespace sorvek::verify {

enum class claim_verdict { holds, does_not_divide, composite };

// Whether N = k*2^n+1 divides a^(2^m)+b^(2^m), by two modular powers and a
// sum (one power and 1 for b = 1), and then whether N is prime by
// mpz_probab_prime_p with 25 repetitions. Divisibility is judged first: a
// composite N that divides is told apart from an N that does not. Costs
// about m squarings modulo N per base, and the primality test.
claim_verdict check_claim(const result_claim& claim);

}  // namespace sorvek::verify
