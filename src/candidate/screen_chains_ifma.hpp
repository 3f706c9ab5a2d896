// The pair screen's squaring chains (bases 3, 5, 7, 11) of one or two
// probable primes of the same n, side by side in the lanes of the IFMA
// kernels: four lanes (a ymm register) for one candidate, eight (a zmm
// register) for two.
#pragma once

#include "arith/batch/ifma_residue.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/candidate_residues.hpp"

#include <cstdint>

namespace sorvek {

// For j < count and a = 3, 5, 7, 11: c[j].screen_residues[a] = a^(2^n) mod
// N_j in Montgomery form (R = 2^704, fully reduced), N_j = k[j]*2^n+1: the
// very limbs of to_mont and powers.remaining_squarings in-place mont_mul
// squarings. The chains start straight from the base powers' numerators;
// nothing else of c[j] is read or written. count is 1 (four lanes) or 2
// (eight lanes). ifma_ops::avx512 needs cpu_has_avx512_ifma(); the
// emulation is for the tests.
template <ifma_ops ops>
void screen_chains_ifma(candidate_residues* c, const base_powers& powers, const std::uint64_t* k,
                        int count, std::uint32_t n);

}  // namespace sorvek
