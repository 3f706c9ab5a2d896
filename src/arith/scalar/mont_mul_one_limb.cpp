// mont_mul_one_limb: dst = x*y*2^-704 mod N for N = k*2^n+1, 640 <= n <= 703,
// where k*2^n lies in limb 10 alone. Limb 9 is never read; skipping its
// product saves one of the 13 limb products per row.
#include "arith/scalar/mont_mul.hpp"
#include "arith/scalar/mont_mul_rows.hpp"

namespace sorvek {

void mont_mul_one_limb(residue704& dst, const residue704& x, const residue704& y,
                       const residue704& N) {
  detail::mont_mul_sparse<modulus_shape::one_limb>(dst, x, y, N);
}

}  // namespace sorvek
