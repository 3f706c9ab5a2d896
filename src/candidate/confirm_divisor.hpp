// The confirmation and report of a factor that the pair screen suggests.
#pragma once

#include "candidate/factor_tally.hpp"
#include "candidate/result_line.hpp"

#include <cstdint>

namespace sorvek {

// N = k*2^n+1 has a^(2^n) = b^(2^n) (mod N), 1 <= b < a. For every m from 1
// to n-1 with N | a^(2^m)+b^(2^m), and N a probable prime by GMP's test at
// 25 repetitions, prints the result line and appends it to factors.txt.
// Works with GMP integers only and shares nothing with the screen, so a
// wrong residue can cost time but never report a false factor.
factor_tally confirm_divisor(std::uint64_t k, std::uint32_t n, std::uint32_t a, std::uint32_t b);

}  // namespace sorvek
