// The pair screen's four squaring chains (bases 3, 5, 7, 11) share one
// modulus: square them side by side in the four lanes of the batch kernels.
#pragma once

#include "arith/batch/batch_residue.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

// r[i] = r[i]^(2^count) for the four residues r[i], each in Montgomery form
// (R = 2^704) and fully reduced modulo N = k*2^n+1, 577 <= n <= 703: the very
// limbs that count in-place mont_mul squarings would leave. Needs
// cpu_has_avx2_fma().
void square_chains_batch(std::array<residue704, batch_lanes>& r, std::uint32_t count,
                         std::uint64_t k, std::uint32_t n);

}  // namespace sorvek
