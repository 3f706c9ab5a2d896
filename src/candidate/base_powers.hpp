// The base powers that every candidate of a run starts from.
//
// For x = 4, 3, 5, 7, 11 the first presquare_count squarings are done once per
// run in plain integers, while x^(2^j) stays below the smallest candidate
// N0 = k0*2^n+1. Each power is stored as the numerator x^(2^presquare_count) *
// 2^704, so a single to_mont per base and candidate gives its Montgomery form.
#pragma once

#include "arith/scalar/mont_form.hpp"
#include "arith/residue704.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

// Index of each base in base_powers::base_power. Base 4 serves the
// probable-prime test (2^(2^n) = 4^(2^(n-1)) saves a squaring); the primes 3
// to 11 serve the pair screen.
enum base_index : int { base_4, base_3, base_5, base_7, base_11, base_count };
inline constexpr std::array<mp_limb_t, base_count> base_values = {4, 3, 5, 7, 11};

// The pair screen's squaring chains, one per prime base: a^(2^n) for these.
inline constexpr int screen_chain_count = 4;
inline constexpr std::array<base_index, screen_chain_count> screen_chain_bases = {
    base_3, base_5, base_7, base_11};

struct base_powers {
  std::array<mont_numerator, base_count> base_power;
  std::uint32_t presquare_count;      // squarings done at start-up, j-1
  std::uint32_t remaining_squarings;  // n - presquare_count; base 4 needs one fewer
};

// The least j with 11^(2^j) >= k0*2^n+1: below it every x^(2^(j-1)) of the
// bases, at most 11^(2^(j-1)), is below the first candidate, so its squarings
// need no modulus. Every band's base powers (band_base_powers.hpp) start there.
std::uint32_t squarings_to_pass_first_candidate(std::uint64_t k0, std::uint32_t n);

// Fills the base powers for a run whose first candidate is k0*2^n+1. j is the
// least j with 11^(2^j) >= N0; for 2^640 < N0 < 2^704 that is always 8, so
// presquare_count is 7 and every x^128 fits in eleven limbs.
void prepare_base_powers(base_powers& powers, std::uint64_t k0, std::uint32_t n);

}  // namespace sorvek
