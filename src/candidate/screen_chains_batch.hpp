// The pair screen's four squaring chains (bases 3, 5, 7, 11) share one
// modulus: the AVX2 engine squares them side by side, one chain per lane.
#pragma once

#include "candidate/base_powers.hpp"
#include "candidate/candidate_residues.hpp"

#include <cstdint>

namespace sorvek {

// c.screen_residues[a] = a^(2^n) mod N in Montgomery form (R = 2^704, fully
// reduced) for a = 3, 5, 7, 11, with N = k*2^n+1 already in c.N and the
// run's base powers: the very limbs of to_mont and remaining_squarings
// in-place mont_mul squarings. Needs cpu_has_avx2_fma().
void screen_chains_batch(candidate_residues& c, const base_powers& powers, std::uint64_t k,
                         std::uint32_t n);

}  // namespace sorvek
