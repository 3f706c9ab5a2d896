// Names of the whole-search benchmarks, shared by their registration and
// the summary lines that compare them.
#pragma once

#include "arith/residue704.hpp"

#include <string>

namespace sorvek {

// sorvek's search loop with the portable and the mulx/adx kernel, the
// batched path (AVX2 lanes, with mulx/adx for the rest), and the same search
// done the plain way with GMP.
inline constexpr const char* whole_search_family = "whole_search";
inline constexpr const char* whole_search_adx_family = "whole_search_adx";
inline constexpr const char* whole_search_batch_family = "whole_search_batch";
inline constexpr const char* plain_gmp_search_family = "plain_gmp_search";

// The range of each shape, as the summary lines name it.
constexpr const char* search_range_label(modulus_shape shape) {
  return shape == modulus_shape::two_limb ? "two-limb range, n = 600" : "one-limb range, n = 660";
}

// "family/n600": the name under which a whole-search benchmark is reported.
inline std::string search_bench_name(const char* family, modulus_shape shape) {
  return std::string(family) + (shape == modulus_shape::two_limb ? "/n600" : "/n660");
}

}  // namespace sorvek
