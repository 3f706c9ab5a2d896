// The ways into and out of Montgomery form at R = 2^704.
#pragma once

#include "arith/residue704.hpp"
#include "arith/scalar/mont_mul.hpp"

#include <gmp.h>

namespace sorvek {

// r = numerator mod N, fully reduced, by N's form. nn is 22 for a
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
