// to_mont: r = numerator mod N, the way into Montgomery form.
//
// The numerator already carries the factor R = 2^704 in its layout (v in the
// upper eleven of 22 limbs, or R itself in 12 limbs), so one remainder gives
// v*R mod N directly; it comes from N's form k*2^n+1 (form_reduce.hpp)
// rather than a division by N.
#include "arith/scalar/mont_form.hpp"

#include "arith/form_reduce.hpp"
#include "debug_assert.hpp"

namespace sorvek {

void to_mont(residue704& r, const mp_limb_t* numerator, mp_size_t nn, const residue704& N) {
  ASSERT(nn == numerator_limbs || nn == residue_limbs + 1);
  ASSERT(N[residue_limbs - 1] != 0);
  mul_2exp_mod_form(r, numerator, nn, 0, N);
}

}  // namespace sorvek
