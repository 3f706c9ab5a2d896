// The two candidates the benchmarks time, one per modulus shape, and the
// checks that make their timings mean something.
//
// Each candidate is N = k*2^n+1 for the first odd k at or above a fixed start
// for which GMP finds N prime, so that the probable-prime test answers true
// and that answer can be checked against GMP's own 2^(N-1) mod N before
// anything is timed. Both lie in the search range 2^640 < N < 2^704 and have
// the shape that their benchmarks are named after.
#pragma once

#include "arith/arith_path.hpp"
#include "arith/residue704.hpp"

#include <gmp.h>

#include <cstdint>
#include <string>

namespace benchmark {
class State;
}

namespace sorvek {

struct bench_candidate {
  std::uint64_t k;
  std::uint32_t n;
};

inline constexpr modulus_shape bench_shapes[] = {modulus_shape::two_limb,
                                                 modulus_shape::one_limb};

// The suffix of a benchmark's name that says which candidate it runs on, and
// the candidate's label in the summary lines. Fixed per shape, so benchmarks
// can be registered before any candidate is searched for.
constexpr const char* candidate_name(modulus_shape shape) {
  return shape == modulus_shape::two_limb ? "640_bit" : "700_bit";
}
constexpr const char* candidate_label(modulus_shape shape) {
  return shape == modulus_shape::two_limb ? "640-bit" : "700-bit";
}

// "family/640_bit": the name under which a benchmark of the family on the
// candidate of this shape is registered and reported.
std::string bench_name(const char* family, modulus_shape shape);

// Families compared in the summary lines: sorvek's test with the portable
// kernel and with the mulx/adx kernel, and GMP's.
inline constexpr const char* prp_test_family = "prp_test";
inline constexpr const char* prp_test_adx_family = "prp_test_adx";
inline constexpr const char* gmp_fermat_family = "mpz_powm_fermat";
// The batched test on the AVX2/FMA engine: a group of its lanes per
// iteration.
inline constexpr const char* prp_test_batch_family = "prp_test_batch";
using fma_intrinsics = lane_engine<batch_engine::avx2_fma, lane_ops::intrinsics, 4>;
// The Fermat stage of a path: a full group of its lanes per iteration.
inline std::string prp_test_group_family(const arith_path& path) {
  return std::string("prp_test_group_") + path.name;
}

// The squaring and the multiplication of each shape and kernel, under the
// family names their benchmarks run as; the summary prints how long a
// squaring takes against a multiplication of the same row.
struct sqr_mul_families {
  const char* sqr;
  const char* mul;
  modulus_shape shape;
};
inline constexpr sqr_mul_families mont_sqr_families[] = {
    {"mont_sqr_two_limb", "mont_mul_two_limb", modulus_shape::two_limb},
    {"mont_sqr_two_limb_adx", "mont_mul_two_limb_adx", modulus_shape::two_limb},
    {"mont_sqr_one_limb", "mont_mul_one_limb", modulus_shape::one_limb},
    {"mont_sqr_one_limb_adx", "mont_mul_one_limb_adx", modulus_shape::one_limb},
};

// The candidate of this shape: n = 577 with k just above 2^63 (N just above
// 2^640) for the two-limb shape, n = 690 with k just above 2^10 (N just above
// 2^700) for the one-limb shape. Searched for and checked on the first call;
// a failed check ends the program with a message.
const bench_candidate& bench_candidate_for(modulus_shape shape);

// The Montgomery form of a fixed random value below 2^704, reduced below N:
// the start of the squaring chains that the benchmarks time.
residue704 bench_start_residue(const residue704& N);

// r = k*2^n+1. r must be initialized.
void set_candidate(mpz_t r, std::uint64_t k, std::uint32_t n);

// Whether w is, modulo N, what count Montgomery squarings with R =
// 2^radix_bits make of the form v: v^(2^count) * R^(1 - 2^count). The
// check of every squaring chain before it is timed.
bool squaring_chain_matches(const mpz_t v, const mpz_t w, const mpz_t N, std::uint32_t count,
                            int radix_bits);

// The yardstick of the squaring benchmarks: chain squarings t = t*t mod N
// by GMP per iteration, reported per squaring as the counter per_squaring.
void time_mpz_square_chain(benchmark::State& state, mpz_t t, const mpz_t N, std::uint32_t chain);

// Prints "sorvek_bench: message" to stderr and exits with status 1, so that
// nothing is timed once an assumption of the benchmarks has failed.
[[noreturn]] void bench_fail(const std::string& message);

}  // namespace sorvek
