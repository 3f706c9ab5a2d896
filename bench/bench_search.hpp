// Names of the whole-search benchmarks, shared by their registration and
// the summary lines that compare them.
#pragma once

#include "arith/arith_path.hpp"
#include "arith/residue704.hpp"

#include <string>

namespace sorvek {

// sorvek's search loop on each arithmetic path is the family
// "whole_search_" + the path's name; the same search done the plain way
// with GMP is the yardstick.
inline std::string whole_search_family(const arith_path& path) {
  return std::string("whole_search_") + path.name;
}
inline constexpr const char* plain_gmp_search_family = "plain_gmp_search";

// The range of each shape, as the summary lines name it.
constexpr const char* search_range_label(modulus_shape shape) {
  return shape == modulus_shape::two_limb ? "two-limb range, n = 600" : "one-limb range, n = 660";
}

// "family/n600": the name under which a whole-search benchmark is reported.
inline std::string search_bench_name(const std::string& family, modulus_shape shape) {
  return std::string(family) + (shape == modulus_shape::two_limb ? "/n600" : "/n660");
}

}  // namespace sorvek
