// The pair screen's squaring chains (bases 3, 5, 7, 11) of one or more
// probable primes of the same n, side by side in the lanes of an engine
// (lane_engine.hpp): four lanes a prime. Each lane's start is one reduction
// of its base power's numerator (v*R) into the engine's form, the chain
// is remaining_squarings squarings, and each lane leaves by a step of
// 2^-(radix_bits - 64L) (lane_digits.hpp); the conversions cost about as
// much as a few squarings, against chains of n - 7 of them.
#pragma once

#include "arith/batch/lane_engine.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/candidate_residues.hpp"

#include "debug_assert.hpp"

#include <cstdint>

namespace sorvek {

// For j < E::lanes/4 and a = 3, 5, 7, 11: c[j].screen_residues[a] =
// a^(2^n) mod N_j in Montgomery form (R = 2^(64L), fully reduced),
// N_j = k[j]*2^n+1: the very limbs of to_mont and
// powers.remaining_squarings in-place mont_mul squarings. The chains start
// straight from the base powers' numerators; nothing else of c[j] is read
// or written.
template <class E, class C = candidate_residues, class P = base_powers>
void screen_chains_lanes(C* c, const P& powers, const std::uint64_t* k, std::uint32_t n) {
  constexpr int lanes = E::lanes;
  static_assert(lanes % screen_chain_count == 0);
  constexpr int candidates = lanes / screen_chain_count;
  std::uint64_t lane_k[lanes];
  for (int lane = 0; lane < lanes; ++lane) lane_k[lane] = k[lane / screen_chain_count];
  const typename E::modulus m = E::make_modulus(lane_k, lanes, n);
  typename E::residue t;
  const mp_limb_t* numerators[lanes];
  for (int lane = 0; lane < lanes; ++lane) {
    numerators[lane] = powers.base_power[screen_chain_bases[lane % screen_chain_count]].data();
  }
  E::to_form_lanes(t, numerators, 2 * E::limbs, m);
  E::square_repeatedly(t, powers.remaining_squarings, m);
  for (int j = 0; j < candidates; ++j) {
    for (int i = 0; i < screen_chain_count; ++i) {
      const int lane = screen_chain_count * j + i;
      E::from_form(c[j].screen_residues[base_values[screen_chain_bases[i]]], t, lane, m.N[lane]);
    }
  }
}

// The chains of the probable primes k[0..count-1], 1 <= count <= primes, on
// the engine e's lanes for exactly that many: 4*count lanes, for moduli of
// L limbs (C and P as for screen_chains_lanes).
template <batch_engine e, lane_ops ops, int primes, int L = residue_limbs,
          class C = candidate_residues, class P = base_powers>
void screen_chains_group(C* c, const P& powers, const std::uint64_t* k, int count,
                         std::uint32_t n) {
  ASSERT(count >= 1 && count <= primes);
  if constexpr (primes > 1) {
    if (count < primes) {
      return screen_chains_group<e, ops, primes - 1, L>(c, powers, k, count, n);
    }
  }
  screen_chains_lanes<lane_engine<e, ops, primes * screen_chain_count, L>>(c, powers, k, n);
}

}  // namespace sorvek
