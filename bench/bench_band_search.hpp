// Names of sorvek-any's whole-search benchmarks, shared by their
// registration and the summary lines that compare them.
#pragma once

#include "arith/arith_path.hpp"

#include <string>

namespace sorvek {

// The band widths measured: from band 128 to band 2048.
inline constexpr int band_search_bits[] = {128, 256, 512, 704, 768, 1024, 1536, 2048};

// sorvek-any's search on a path, and the plain GMP search of the same
// candidates, in the band of `bits` bits: "band_search_<path>/<bits>" and
// "band_plain_gmp_search/<bits>".
inline std::string band_search_bench_name(const arith_path* path, int bits) {
  return (path != nullptr ? std::string("band_search_") + path->name
                          : std::string("band_plain_gmp_search")) +
         "/" + std::to_string(bits);
}

}  // namespace sorvek
