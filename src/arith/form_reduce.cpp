// mul_2exp_mod_form and div_2exp_mod_form at 704 bits: u*2^e and v*2^-b
// modulo N = k*2^n+1 by its form (form_reduce.hpp), for sorvek.
//
// A base power's numerator x^128*2^704 brought into a 728-bit radix is at
// most 1171 bits, and its part above 2^n at most ten limbs, so the way in is
// about ten limbs of single-limb division by k (GMP's mpn_divrem_1, with its
// precomputed inverse), where a division by the eleven-limb N takes a dozen
// quotient limbs of an eleven-limb multiply-and-subtract each.
#include "arith/form_reduce.hpp"

#include "debug_assert.hpp"

namespace sorvek {

modulus_form form_of(const residue704& N) {
  return form_of<residue_limbs>(N);
}

void mul_2exp_mod_form(residue704& r, const mp_limb_t* up, mp_size_t un, unsigned e,
                       const residue704& N) {
  ASSERT(un >= 0 && un <= numerator_limbs + 1);
  mul_2exp_mod_form<residue_limbs>(r, up, un, e, N);
}

void div_2exp_mod_form(residue704& r, const std::array<mp_limb_t, residue_limbs + 1>& v,
                       unsigned b, const residue704& N) {
  div_2exp_mod_form<residue_limbs>(r, v, b, N);
}

}  // namespace sorvek
