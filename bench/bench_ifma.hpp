// The rows of the IFMA squaring benchmark, shared by their registration
// and the summary lines: one row per reduction shape the kernels have
// (s, the digit shift of K, and kd, K's digit count), eight lanes, plus
// the four-lane (ymm) rendering of the one-digit shape.
#pragma once

#include <cstdint>
#include <string>

namespace sorvek {

struct ifma_square_row {
  const char* name;  // reported as "ifma_square_x64/" + name
  std::uint32_t n;
  std::uint64_t k;  // lane l holds k + 2l
  int lanes;
  int k_digits;  // of the largest K of the batch, as the kernel sees it
};

inline constexpr ifma_square_row ifma_square_rows[] = {
    {"x8_n690_kd1", 690, (std::uint64_t{1} << 10) + 1, 8, 1},
    {"x8_n640_kd1", 640, (std::uint64_t{1} << 30) + 1, 8, 1},
    {"x8_n640_kd2", 640, (std::uint64_t{1} << 62) + 1, 8, 2},
    {"x8_n600_kd2", 600, (std::uint64_t{1} << 63) + 1, 8, 2},
    {"x8_n613_kd3", 613, (std::uint64_t{1} << 63) + 1, 8, 3},
    {"x4_n690_kd1", 690, (std::uint64_t{1} << 10) + 1, 4, 1},
};

inline std::string ifma_square_bench_name(const ifma_square_row& row) {
  return std::string("ifma_square_x64/") + row.name;
}

// The plain GMP squaring t = t*t mod N (mpz_mul, mpz_mod) of the
// benchmark candidates, the yardstick of the IFMA rows.
inline constexpr const char* gmp_square_family = "mpz_square_mod_x64";

// One cycle of the core clock: a chain of dependent integer adds, one
// cycle each, timed in the same run; only where it was measured.
inline constexpr const char* cycle_clock_bench = "cycle_clock_add_chain";
inline constexpr int cycle_clock_adds = 4096;  // per iteration

// Squarings per iteration of an IFMA row and of the GMP yardstick: a chain
// of them, each waiting for the one before, as in a Fermat test.
inline constexpr std::uint32_t ifma_chain_length = 64;

// The IFMA multiply-adds of one squaring of all lanes (ifma_columns.hpp):
// 210 for the 14 square and 91 cross products, low and high halves, and
// 28 per digit of K for the reduction; the core starts two per cycle.
constexpr int ifma_ops_per_square(int k_digits) { return 210 + 28 * k_digits; }
inline constexpr int ifma_ops_per_cycle = 2;

}  // namespace sorvek
