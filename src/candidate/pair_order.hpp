// The pairs of bases the pair screen compares, in the order it reports
// them, and the comparison itself over residues of any size: sorvek's
// 704-bit residues and every band's (band_candidate.hpp) take their pairs
// and their order from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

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

static_assert(std::size(screened_pairs) + 1 == max_equal_pairs);

struct equal_pairs {
  std::array<base_pair, max_equal_pairs> pairs;
  int count;
};

// The pairs whose residues are equal, in the order the screen reports them:
// first (2, 1) when r8 = r1 = r2, or (8, 1) when r8 = r1 alone, then the
// other comparisons in increasing a and, within a, increasing b. Pairs with
// a common factor, and (4, 1), (9, 1), (9, 4), whose factors show as (2, 1),
// (3, 1) and (3, 2) one m higher, are not compared. Residues are compared
// limb 0 first, so an unequal pair nearly always costs one comparison.
template <class residue_type>
equal_pairs find_equal_pairs_in(const std::array<residue_type, 13>& r) {
  // Limb 0 first: for unequal residues it nearly always decides alone.
  const auto equal = [](const residue_type& x, const residue_type& y) {
    if (x[0] != y[0]) return false;
    for (std::size_t i = 1; i < x.size(); ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  };
  equal_pairs found{};
  // N | 2^(2^m)+1 implies N | 8^(2^m)+1, so r2 = r1 implies r8 = r1: (2, 1)
  // is looked for only inside (8, 1), and such a factor is reported as
  // (2, 1) alone.
  if (equal(r[8], r[1])) {
    found.pairs[found.count++] = equal(r[8], r[2]) ? base_pair{2, 1} : base_pair{8, 1};
  }
  for (const base_pair& p : screened_pairs) {
    if (equal(r[p.a], r[p.b])) found.pairs[found.count++] = p;
  }
  return found;
}

}  // namespace sorvek
