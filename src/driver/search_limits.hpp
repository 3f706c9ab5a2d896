// The limits a program of the search admits on its command line, and the
// names it signs its texts with: sorvek's band of 2^640 to 2^704, and
// sorvek-any's of 2^64 to 2^2048, judged and printed by the same code
// (command_line.cpp).
#pragma once

#include "arith/band_limits.hpp"

#include <cstdint>

namespace sorvek {

struct search_limits {
  const char* program;       // the name on its usage line, help and messages
  std::uint32_t low_bits;    // every candidate N > 2^low_bits
  std::uint32_t high_bits;   // every candidate N < 2^high_bits
  std::uint32_t least_n;     // a smaller n gets the usage text, not the limits message
  const char* serves_line;   // a line of --help on which program serves which n, or nullptr
};

inline constexpr search_limits sorvek_limits = {"sorvek", band_low_bits, band_high_bits, 2,
                                                nullptr};

// sorvek-any: the bands of 2 to 32 limbs, 2^64 < N < 2^2048. With k < 2^64
// the exponents are 1 to 2047; n = 1 reaches N > 2^64 only with k >= 2^63.
inline constexpr std::uint32_t any_low_bits = 64;
inline constexpr std::uint32_t any_high_bits = 2048;
inline constexpr search_limits any_limits = {
    "sorvek-any", any_low_bits, any_high_bits, 1,
    "sorvek serves 577 <= n <= 703; sorvek-any every n from 1 to 2047, band by band."};

}  // namespace sorvek
