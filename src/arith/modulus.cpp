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
    // Both shift counts lie in 1 to 63; together the limbs hold
    // k*2^(n-576), limb 9 starting at bit 576.
    N[9] = k << (n - two_limb_base_bit);
    N[10] = k >> (least_one_limb_n - n);
  } else {
    N[10] = k << (n - least_one_limb_n);
  }
  ASSERT(N[10] != 0);
  return N;
}

}  // namespace sorvek
