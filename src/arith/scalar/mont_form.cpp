// to_mont: r = numerator mod N, the way into Montgomery form.
//
// The numerator already carries the factor R = 2^704 in its layout (v in the
// upper eleven of 22 limbs, or R itself in 12 limbs), so one remainder gives
// v*R mod N directly. This runs once per base and candidate, never inside a
// squaring chain, so GMP's general division is cheap enough.
#include "arith/scalar/mont_form.hpp"

#include "debug_assert.hpp"

namespace sorvek {

void to_mont(residue704& r, const mp_limb_t* numerator, mp_size_t nn, const residue704& N) {
  ASSERT(nn == numerator_limbs || nn == residue_limbs + 1);
  ASSERT(N[residue_limbs - 1] != 0);
  // The quotient takes nn - 10 limbs: 12 for a 22-limb numerator, 2 for 12.
  mp_limb_t quotient_scratch[residue_limbs + 1];
  mpn_tdiv_qr(quotient_scratch, r.data(), 0, numerator, nn, N.data(), residue_limbs);
}

}  // namespace sorvek
