// Names of the deep-sieve benchmarks, shared by their registration and the
// summary lines that compare a search with the deep sieve and without.
#pragma once

#include "arith/residue704.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace sorvek {

inline constexpr const char* deep_setup_family = "deep_sieve_setup";
inline constexpr const char* deep_pass_family = "deep_sieve_longest_pass";
inline constexpr const char* deep_search_family = "whole_search_deep";
inline constexpr const char* no_deep_search_family = "whole_search_no_deep";
inline constexpr const char* paired_search_family = "whole_search_paired";

// Range lengths, in blocks, of the searches with and without the deep
// sieve: SORVEK_BENCH_DEEP_BLOCKS (a comma-separated list) or 16 and 128.
std::vector<std::uint64_t> deep_bench_blocks();

// Prints, for each side-by-side search that ran, the ratio of the CPU
// time without the deep sieve to that with it.
void print_paired_deep_gains();

// "family/blocks/n600".
inline std::string deep_bench_name(const char* family, std::uint64_t blocks,
                                   modulus_shape shape) {
  std::string name(family);
  name.append("/").append(std::to_string(blocks));
  name.append(shape == modulus_shape::two_limb ? "/n600" : "/n660");
  return name;
}

}  // namespace sorvek
