// mont_mul_two_limb: dst = x*y*2^-704 mod N for N = k*2^n+1, 577 <= n <= 639,
// where k*2^n spans limbs 9 and 10. 13 limb products per row, 143 per call.
#include "arith/scalar/mont_mul.hpp"
#include "arith/scalar/mont_mul_rows.hpp"

namespace sorvek {

void mont_mul_two_limb(residue704& dst, const residue704& x, const residue704& y,
                       const residue704& N) {
  detail::mont_mul_sparse<modulus_shape::two_limb>(dst, x, y, N);
}

}  // namespace sorvek
