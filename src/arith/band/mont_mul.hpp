// Montgomery multiplication and squaring modulo a candidate N = k*2^n+1 of
// band L, with R = 2^(64L): r = x*y*R^-1 mod N and r = x*x*R^-1 mod N,
// fully reduced below N, the same limbs whichever way they are computed.
//
// Destination first, then the operands, then N, whose shape (where k*2^n
// sits, band.hpp) is a template argument fixed by n for a whole run. The
// reduction multiplies by k's limbs alone wherever N = 1 (mod 2^64), and is
// the general one in band 2's two-limb shape (redc.hpp). Per call: L^2
// limb products for a product, L(L+1)/2 for a square, plus 2L (one limb) or
// 4L (two limbs) for the reduction.
//
// Defined in mont_mul_impl.hpp and instantiated once per band, each band in
// a translation unit of its own (band_instance.cpp.in).
#pragma once

#include "arith/band/band.hpp"
#include "arith/band/residue.hpp"

namespace sorvek::band {

// r = x*y*R^-1 mod N. Requires x < N or y < N, and N of band L and the
// shape (a two-limb product is right for a one-limb N as well). r may be x,
// y or both; it must not be N.
template <int L, modulus_shape shape>
void mont_mul(residue<L>& r, const residue<L>& x, const residue<L>& y, const residue<L>& N);

// r = x*x*R^-1 mod N, the limbs of mont_mul(r, x, x, N) in about half the
// products. Requires x < N. r may be x; it must not be N.
template <int L, modulus_shape shape>
void mont_sqr(residue<L>& r, const residue<L>& x, const residue<L>& N);

}  // namespace sorvek::band
