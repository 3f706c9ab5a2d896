// Montgomery squaring modulo a candidate N = k*2^n+1, with R = 2^704:
// dst = x*x*2^-704 mod N, the same limbs as mont_mul(dst, x, x, N).
//
// Squares are nearly all the work of a search, and a square is cheaper than
// a product twice over:
//  - each cross product x[i]*x[j], i < j, is formed once and doubled, so the
//    22-word square takes 66 limb products instead of 121;
//  - the whole Montgomery quotient comes at once from the low half of the
//    square. N = 1 + M with M = k*2^n and M^2 = 0 (mod 2^704), since
//    2n >= 1154; so -N^-1 = M-1 (mod 2^704) and the quotient is
//    q = (T mod 2^704)*(M-1) mod 2^704. M has only one or two nonzero limbs,
//    so q costs three limb products (one in the one-limb shape) and a
//    subtraction, with no serial dependency from one row digit to the next,
//    and q*N costs another 22 (11) products; the BMI2/ADX squaring takes
//    q*K in the two-limb shape as (q*2^s)*k, with K = k*2^s, in 12.
// The quotient is the same number Q that mont_mul builds digit by digit (both
// are the unique value below 2^704 with T+Q*N = 0 mod 2^704), so the result
// is identical, before and after the final subtraction.
#pragma once

#include "arith/scalar/mont_mul.hpp"
#include "arith/residue704.hpp"

#include <cstdint>

namespace sorvek {

// dst = x*x*2^-704 mod N for the two-limb shape (577 <= n <= 639: k*2^n in
// limbs 9 and 10). Also correct for a one-limb modulus, whose limb 9 is 0.
// Requires limb 0 of N = 1, limbs 1 to 8 = 0 (never read), and x < N. dst
// may be x; it must not be N.
void mont_sqr_two_limb(residue704& dst, const residue704& x, const residue704& N);

// The same for the one-limb shape (640 <= n <= 703: k*2^n in limb 10 alone).
// Never reads limb 9, so it is wrong for a modulus whose limb 9 is nonzero.
void mont_sqr_one_limb(residue704& dst, const residue704& x, const residue704& N);

// The same two squarings in BMI2/ADX assembly (mulx, adcx, adox): identical
// results, for CPUs where cpu_has_mulx_adx() holds.
void mont_sqr_two_limb_adx(residue704& dst, const residue704& x, const residue704& N);
void mont_sqr_one_limb_adx(residue704& dst, const residue704& x, const residue704& N);

// t = t^(2^count) in Montgomery form: count squarings in place, the same
// limbs as count calls of the squaring above. The chain works out what it
// needs of N once, and, for N < 2^702, leaves all but its last square
// below 2N rather than below N, which skips a subtraction per square.
void mont_sqr_repeatedly_two_limb_adx(residue704& t, std::uint32_t count, const residue704& N);
void mont_sqr_repeatedly_one_limb_adx(residue704& t, std::uint32_t count, const residue704& N);

// The squaring of the run's shape and kernel, chosen where the caller is
// instantiated, like mont_mul.
template <modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
inline void mont_sqr(residue704& dst, const residue704& x, const residue704& N) {
  if constexpr (kernel == mont_kernel::mulx_adx) {
    if constexpr (shape == modulus_shape::one_limb) {
      mont_sqr_one_limb_adx(dst, x, N);
    } else {
      mont_sqr_two_limb_adx(dst, x, N);
    }
  } else if constexpr (shape == modulus_shape::one_limb) {
    mont_sqr_one_limb(dst, x, N);
  } else {
    mont_sqr_two_limb(dst, x, N);
  }
}

// count squarings of t in place, for the run's shape and kernel.
template <modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
inline void mont_sqr_repeatedly(residue704& t, std::uint32_t count, const residue704& N) {
  if constexpr (kernel == mont_kernel::mulx_adx) {
    if constexpr (shape == modulus_shape::one_limb) {
      mont_sqr_repeatedly_one_limb_adx(t, count, N);
    } else {
      mont_sqr_repeatedly_two_limb_adx(t, count, N);
    }
  } else {
    for (std::uint32_t i = 0; i < count; ++i) mont_sqr<shape, kernel>(t, t, N);
  }
}

}  // namespace sorvek
