// make_modulus: the limbs of a candidate N = k*2^n+1.
#pragma once

#include "arith/residue704.hpp"

#include <cstdint>

namespace sorvek {

// N = k*2^n+1 for 577 <= n <= 703, with limb 10 nonzero (N > 2^640).
residue704 make_modulus(std::uint64_t k, std::uint32_t n);

}  // namespace sorvek
