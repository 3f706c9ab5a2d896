// The base-2 Fermat probable-prime test of one candidate N = k*2^n+1 of
// band L on the kernel given: whether 2^(N-1) = 1 (mod N).
//
// Defined in fermat_test_impl.hpp, instantiated once per band, shape and
// kernel (band_instance.cpp.in, band_adx_instance.cpp.in).
#pragma once

#include "arith/band/band.hpp"
#include "arith/band/residue.hpp"
#include "arith/scalar/mont_mul.hpp"

#include <cstdint>

namespace sorvek::band {

// r = 2^(N-1) mod N, fully reduced. Requires k odd, band_of(k, n) = L and
// shape_for(L, n) = shape.
template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
void fermat_residue(residue<L>& r, std::uint64_t k, std::uint32_t n);

// Whether 2^(N-1) = 1 (mod N), with the requirements of fermat_residue.
template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
bool fermat_test(std::uint64_t k, std::uint32_t n);

}  // namespace sorvek::band
