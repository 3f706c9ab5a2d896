// The base-2 Fermat probable-prime test of a candidate N = k*2^n+1.
#pragma once

#include "arith/scalar/mont_mul.hpp"
#include "arith/residue704.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/candidate_residues.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

// Whether 2^(N-1) = 1 (mod N) for N = k*2^n+1, k odd, with n and the base
// powers of the run. Computed as (2^(2^n))^k; leaves N in c.N and the
// Montgomery form of 2^(2^n) in c.screen_residues[2]. The shape is the run's
// (shape_for(n)) and the kernel one the CPU runs, both fixed by the caller
// once per run; every kernel gives the same result.
template <modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
bool prp_test(candidate_residues& c, const base_powers& powers, std::uint64_t k, std::uint32_t n);

}  // namespace sorvek
