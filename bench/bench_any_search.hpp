// Names of sorvek-any's whole-search benchmarks, shared by their
// registration and the summary lines that compare them.
#pragma once

#include "arith/arith_path.hpp"

#include <string>

namespace sorvek {

// The band widths in bits that the benchmark searches, one range each.
inline constexpr int any_bench_band_bits[] = {128, 256, 512, 704, 768, 1024, 1536, 2048};

// sorvek-any's walk on each path it has is "any_search_" + the path's
// name; the plain GMP search of the same candidates is the yardstick.
inline std::string any_search_family(const arith_path& path) {
  return std::string("any_search_") + path.name;
}
inline constexpr const char* any_plain_gmp_family = "any_plain_gmp_search";

// "family/2048": the name under which a band's benchmark is reported.
inline std::string any_bench_name(const std::string& family, int band_bits) {
  return family + "/" + std::to_string(band_bits);
}

}  // namespace sorvek
