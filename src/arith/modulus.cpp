// make_modulus: the eleven limbs of N = k*2^n+1 for 577 <= n <= 703.
//
// Limb 0 is 1 and limbs 1 to 8 are 0 for every candidate; the
// multiplications rely on that shape and read only limbs 9 and 10.
#include "arith/modulus.hpp"

#include "debug_assert.hpp"

namespace sorvek {

residue704 make_modulus(std::uint64_t k, std::uint32_t n) {
  ASSERT(n >= least_n && n <= greatest_n);
  residue704 N{};
  N[0] = 1;
  if (n <= greatest_two_limb_n) {
    // Both shift counts lie in 1 to 63; together the limbs hold k*2^(n-576).
    N[9] = k << (n - 576);
    N[10] = k >> (640 - n);
  } else {
    N[10] = k << (n - 640);
  }
  ASSERT(N[10] != 0);
  return N;
}

}  // namespace sorvek
