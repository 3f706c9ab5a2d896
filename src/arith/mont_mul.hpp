// Montgomery arithmetic modulo a candidate N = k*2^n+1, with R = 2^704.
//
// All operations take the destination first, then the operands, then N.
// Results are fully reduced below N. The multiplications keep no state.
#pragma once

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
enum class mont_kernel { portable, mulx_adx };

// Whether this CPU can run the mulx_adx kernel.
bool cpu_has_mulx_adx();

// The fastest kernel this CPU runs.
inline mont_kernel fastest_mont_kernel() {
  return cpu_has_mulx_adx() ? mont_kernel::mulx_adx : mont_kernel::portable;
}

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

// r = numerator mod N, fully reduced: one GMP division. nn is 22 for a
// numerator v*2^704 (r is then the Montgomery form of v) or 12 for
// mont_radix (r is R mod N, the Montgomery form of 1). r must not overlap
// the numerator or N.
void to_mont(residue704& r, const mp_limb_t* numerator, mp_size_t nn, const residue704& N);

// r = r*2^-704 mod N: the plain value of a residue held in Montgomery form.
template <modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
inline void from_mont(residue704& r, const residue704& N) {
  mont_mul<shape, kernel>(r, plain_one, r, N);
}

}  // namespace sorvek
