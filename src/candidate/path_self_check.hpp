// The start-up self-check of an arithmetic path: its candidate tests on a
// small fixed set of residues, against the portable path's.
//
// Wrong arithmetic on a CPU the program was never tested on would miss
// factors without a sign. The check costs well under a millisecond.
#pragma once

#include "arith/arith_path.hpp"
#include "arith/residue704.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace sorvek {

// What the path computes for the fixed candidates of both shapes: every
// candidate's Fermat verdict (as the residue 0 or 1) and its twelve screen
// residues, from base powers cut to a few squarings. The candidates go
// through the path's engine in groups as the search makes them: full and
// partly filled Fermat groups, and screens of one and, where the path runs
// them together, several probable primes. The CPU must run the path.
std::vector<residue704> self_check_residues(const arith_path& path);

// The fixed candidates k[0..count-1]*2^n+1 of one n, least k first.
struct self_check_shape {
  static constexpr int max_candidates = 8;
  std::uint32_t n;
  std::uint64_t k[max_candidates];
  int count;
};

std::span<const self_check_shape> self_check_shapes();

}  // namespace sorvek
