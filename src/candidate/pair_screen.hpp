// The pair screen of a probable prime N = k*2^n+1: which of the numbers
// a^(2^m)+b^(2^m), 1 <= b < a <= 12, m < n, N may divide.
//
// For a prime N = k*2^n+1 (k odd, N > 12), a^(2^n) = b^(2^n) (mod N) holds
// exactly when N divides a^(2^m)+b^(2^m) for some m < n: the order of a/b is
// then a power of two, 2^(m+1). So the screen computes r_a = a^(2^n) mod N
// for a = 1 to 12 and compares 42 pairs; each equal pair goes to
// confirm_divisor, which finds m and proves nothing is reported for a
// composite N.
#pragma once

#include "arith/scalar/mont_mul.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/confirm_divisor.hpp"
#include "candidate/pair_order.hpp"
#include "candidate/prp_test.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

// The screen's residues come in two steps, so that a batch engine can run
// the chains of several probable primes at once (path_stages.hpp):
//  - the four chains, entries 3, 5, 7 and 11: the base powers to the
//    2^remaining_squarings;
//  - the rest from them, entry 2 (prp_test's) and c.N: entry 1 and the
//    composite bases, single products.

// The four chains in the scalar kernel, one after another.
template <modulus_shape shape, mont_kernel kernel>
void square_screen_chains(candidate_residues& c, const base_powers& powers);

// Entries 1, 4, 6, 8, 9, 10 and 12 of c.screen_residues from entries 2, 3
// and 5.
template <modulus_shape shape, mont_kernel kernel>
void complete_screen_residues(candidate_residues& c);

// Both steps in the scalar kernel: entries 1 and 3 to 12 of
// c.screen_residues, the Montgomery form of a^(2^n) mod N, from c.N and
// entry 2 as prp_test left them.
template <modulus_shape shape, mont_kernel kernel>
void compute_screen_residues(candidate_residues& c, const base_powers& powers) {
  square_screen_chains<shape, kernel>(c, powers);
  complete_screen_residues<shape, kernel>(c);
}

// find_equal_pairs_in (pair_order.hpp) for the 704-bit residues.
equal_pairs find_equal_pairs(const std::array<residue704, 13>& screen_residues);

// Calls confirm_divisor for every equal pair of the probable prime
// N = k*2^n+1 whose twelve residues c holds, in the order of
// find_equal_pairs.
factor_tally confirm_equal_pairs(const candidate_residues& c, std::uint64_t k, std::uint32_t n);

// Calls confirm_divisor for each of the found pairs of N = k*2^n+1, in order.
factor_tally confirm_pairs(const equal_pairs& found, std::uint64_t k, std::uint32_t n);

}  // namespace sorvek
