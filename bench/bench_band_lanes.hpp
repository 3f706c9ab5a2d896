// The rows of the band lane squaring benchmark, shared by their
// registration and the summary lines: the IFMA and FMA engines of
// sorvek-any's bands on the band's lanes (band_lanes_for, fma_band_lanes_for), at the one-limb shape the
// whole-search benchmark runs (bench_any_search.cpp), beside GMP's squaring
// modulo the same N.
#pragma once

#include <cstdint>
#include <string>

namespace sorvek {

// The bands' limb counts, each a row of 64L bits: 256 and 768 bits, the
// bands whose kernels are tuned, and 128 and 2048, the fewest and the most
// digits.
inline constexpr int band_square_limbs[] = {2, 4, 12, 32};

// N = k*2^n+1 with n = bits - 50 and k from 2^30+1, lane l holding k + 2l:
// the first candidates of any_search's range in the band.
inline constexpr std::uint64_t band_square_k = (std::uint64_t{1} << 30) + 1;
constexpr std::uint32_t band_square_n(int bits) { return static_cast<std::uint32_t>(bits - 50); }

inline std::string band_ifma_square_name(int bits) {
  return "band_ifma_square_x64/" + std::to_string(bits);
}
inline std::string band_fma_square_name(int bits) {
  return "band_fma_square_x64/" + std::to_string(bits);
}
// The yardstick: t = t*t mod N by mpz_mul and mpz_mod, for the first k.
inline std::string band_mpz_square_name(int bits) {
  return "band_mpz_square_mod_x64/" + std::to_string(bits);
}

// Squarings per iteration of a row, each waiting for the one before.
inline constexpr std::uint32_t band_square_chain = 64;

}  // namespace sorvek
