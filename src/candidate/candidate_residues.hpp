// The working state of one candidate under test.
#pragma once

#include "arith/residue704.hpp"

#include <array>

namespace sorvek {

// Working state of the current candidate: its modulus and the twelve residues
// a^(2^n) mod N in Montgomery form that the pair screen compares. Entry a
// holds base a (entry 0 is unused). prp_test writes N and entry 2; both stay
// valid until the next candidate is tested.
struct candidate_residues {
  residue704 N;
  std::array<residue704, 13> screen_residues;
};

}  // namespace sorvek
