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
#include "candidate/prp_test.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

struct base_pair {
  std::uint32_t a;  // the larger base
  std::uint32_t b;  // the smaller base
};

// Every comparison after the first row, in the order they are made: a, then
// b. Pairs with a common factor are left out, since (g*a)^(2^m)+(g*b)^(2^m)
// = g^(2^m)*(a^(2^m)+b^(2^m)); so are (4, 1), (9, 1) and (9, 4), squares of
// (2, 1), (3, 1) and (3, 2). The first row, r8 against r1 and then r2, is
// find_equal_pairs' own.
inline constexpr base_pair screened_pairs[] = {
    {3, 1},  {3, 2},                                                     //
    {4, 3},                                                              //
    {5, 1},  {5, 2},  {5, 3},  {5, 4},                                   //
    {6, 1},  {6, 5},                                                     //
    {7, 1},  {7, 2},  {7, 3},  {7, 4},  {7, 5},  {7, 6},                 //
    {8, 3},  {8, 5},  {8, 7},                                            //
    {9, 2},  {9, 5},  {9, 7},  {9, 8},                                   //
    {10, 1}, {10, 3}, {10, 7}, {10, 9},                                  //
    {11, 1}, {11, 2}, {11, 3}, {11, 4}, {11, 5}, {11, 6}, {11, 7}, {11, 8}, {11, 9}, {11, 10},
    {12, 1}, {12, 5}, {12, 7}, {12, 11},
};

// At most 41 pairs can be equal at once: the first row makes one call for
// (8, 1) or (2, 1), and the other 40 comparisons one each.
inline constexpr int max_equal_pairs = 41;

struct equal_pairs {
  std::array<base_pair, max_equal_pairs> pairs;
  int count;
};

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

// The pairs whose residues are equal, in the order the screen reports them:
// first (2, 1) when r8 = r1 = r2, or (8, 1) when r8 = r1 alone, then the
// other comparisons in increasing a and, within a, increasing b. Pairs with
// a common factor, and (4, 1), (9, 1), (9, 4), whose factors show as (2, 1),
// (3, 1) and (3, 2) one m higher, are not compared. Residues are compared
// limb 0 first, so an unequal pair nearly always costs one comparison.
equal_pairs find_equal_pairs(const std::array<residue704, 13>& screen_residues);

// Calls confirm_divisor for every equal pair of the probable prime
// N = k*2^n+1 whose twelve residues c holds, in the order of
// find_equal_pairs.
factor_tally confirm_equal_pairs(const candidate_residues& c, std::uint64_t k, std::uint32_t n);

}  // namespace sorvek
