// The band's Montgomery product and square (mont_mul.hpp) with the rows in
// BMI2/ADX assembly: the same limbs as mont_mul and mont_sqr, for CPUs
// where cpu_has_mulx_adx() holds; and mont_mul_with, mont_sqr_with, the
// product and square of a kernel fixed at compile time.
//
// Defined in mont_mul_adx_impl.hpp and instantiated once per band on
// x86-64, each band in a translation unit of its own
// (band_adx_instance.cpp.in) with its rows from mont_adx_gen.py.
#pragma once

#include "arith/band/mont_mul.hpp"
#include "arith/scalar/mont_mul.hpp"

#include <cstdint>

namespace sorvek::band {

// r = x*y*R^-1 mod N and r = x*x*R^-1 mod N, with the requirements of
// mont_mul and mont_sqr.
template <int L, modulus_shape shape>
void mont_mul_adx(residue<L>& r, const residue<L>& x, const residue<L>& y, const residue<L>& N);
template <int L, modulus_shape shape>
void mont_sqr_adx(residue<L>& r, const residue<L>& x, const residue<L>& N);

// count squarings of t in place, the loop beside the rows so that a chain
// pays for one call and one save of the registers the rows take, not one
// per square: about a quarter of a 128-bit square.
template <int L, modulus_shape shape>
void mont_sqr_repeatedly_adx(residue<L>& t, std::uint32_t count, const residue<L>& N);

// count squarings of t modulo N and of u modulo Nu, the same limbs as one
// mont_sqr_repeatedly_adx each. Where a square runs in registers (bands 2
// and 4, one-limb shape) the two chains take turns, so that one's square
// fills the other's latency; elsewhere they run one after the other.
template <int L, modulus_shape shape>
void mont_sqr_pair_repeatedly_adx(residue<L>& t, residue<L>& u, std::uint32_t count,
                                  const residue<L>& N, const residue<L>& Nu);

template <int L, modulus_shape shape, mont_kernel kernel>
inline void mont_mul_with(residue<L>& r, const residue<L>& x, const residue<L>& y,
                          const residue<L>& N) {
  if constexpr (kernel == mont_kernel::mulx_adx) {
    mont_mul_adx<L, shape>(r, x, y, N);
  } else {
    mont_mul<L, shape>(r, x, y, N);
  }
}

template <int L, modulus_shape shape, mont_kernel kernel>
inline void mont_sqr_with(residue<L>& r, const residue<L>& x, const residue<L>& N) {
  if constexpr (kernel == mont_kernel::mulx_adx) {
    mont_sqr_adx<L, shape>(r, x, N);
  } else {
    mont_sqr<L, shape>(r, x, N);
  }
}

}  // namespace sorvek::band
