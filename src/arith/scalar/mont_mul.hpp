// Montgomery arithmetic modulo a candidate N = k*2^n+1, with R = 2^704.
//
// All operations take the destination first, then the operands, then N.
// Results are fully reduced below N. The multiplications keep no state.
#pragma once

#include "arith/cpu_features.hpp"
#include "arith/residue704.hpp"

namespace sorvek {

// dst = x*y*2^-704 mod N for the two-limb shape (577 <= n <= 639: k*2^n in
// limbs 9 and 10). Also correct for a one-limb modulus, whose limb 9 is 0.
// Requires limb 0 of N = 1, limbs 1 to 8 = 0 (never read), and x < N or
// y < N. dst may be x, y or both; it must not be N.
void mont_mul_two_limb(residue704& dst, const residue704& x, const residue704& y,
                       const residue704& N);

// The same for the one-limb shape (640 <= n <= 703: k*2^n in limb 10 alone).
// Never reads limb 9, so it is wrong for a modulus whose limb 9 is nonzero.
void mont_mul_one_limb(residue704& dst, const residue704& x, const residue704& y,
                       const residue704& N);

// The same two products with the rows in BMI2/ADX assembly (mulx, adcx,
// adox): identical results, for CPUs where cpu_has_mulx_adx() holds.
void mont_mul_two_limb_adx(residue704& dst, const residue704& x, const residue704& y,
                           const residue704& N);
void mont_mul_one_limb_adx(residue704& dst, const residue704& x, const residue704& y,
                           const residue704& N);

// Which code computes the rows: portable C++, or the BMI2/ADX assembly.
// The table of arithmetic paths (arith_path.hpp) says which a run uses.
enum class mont_kernel { portable, mulx_adx };

// The variant of the run's shape and kernel. Both are template arguments so
// that the choice is made once, where a caller's code is instantiated for a
// run, and never inside the multiplication.
template <modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
inline void mont_mul(residue704& dst, const residue704& x, const residue704& y,
                     const residue704& N) {
  if constexpr (kernel == mont_kernel::mulx_adx) {
    if constexpr (shape == modulus_shape::one_limb) {
      mont_mul_one_limb_adx(dst, x, y, N);
    } else {
      mont_mul_two_limb_adx(dst, x, y, N);
    }
  } else if constexpr (shape == modulus_shape::one_limb) {
    mont_mul_one_limb(dst, x, y, N);
  } else {
    mont_mul_two_limb(dst, x, y, N);
  }
}

}  // namespace sorvek
