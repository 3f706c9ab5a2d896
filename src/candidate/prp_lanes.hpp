// prp_test_lanes: prp_test's (2^(2^n))^k = 1 (mod N) for up to E::lanes
// candidates at once, one per lane of an engine E (lane_engine.hpp). The
// same test as prp_test, with the same results and the same state left
// behind for each candidate.
//
// Per group: one reduction per lane into the engine's form,
// remaining_squarings-1 squarings of 2^(2^presquare_count) to T = 2^(2^n),
// then T^k lane by lane (lane_pow_k), and one product by the plain 1 to
// leave Montgomery form; T leaves the form lane by lane, for every lane or
// only for those that pass, which alone go on to the pair screen (about
// one survivor in six in sorvek-any's 256-bit band). That last product gives a value congruent to
// 2^(N-1) and at most N: (a + Q*N)/R' < 2N/R' + N. The only such value
// congruent to 1 is 1 itself, so comparing the digits with 1, 0, ..., 0
// decides the test exactly.
#pragma once

#include "arith/batch/lane_engine.hpp"
#include "arith/batch/lane_pow_k.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/candidate_residues.hpp"

#include "debug_assert.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

// Which lanes of a group prp_test_lanes leaves 2^(2^n) in.
enum class prp_residues_kept { every_lane, passing_lanes };

// For lanes l < count: whether 2^(N-1) = 1 (mod N) for N = k[l]*2^n+1, k[l]
// odd, with the run's n and base powers; leaves N in c[l].N and the
// Montgomery form (R = 2^(64L), fully reduced) of 2^(2^n) in
// c[l].screen_residues[2], exactly as prp_test (or, in a band of
// sorvek-any, band_prp_test) would; with kept = passing_lanes, only in the
// lanes that pass, the others' screen_residues untouched. The k may differ
// in size;
// 1 <= count <= E::lanes, and entries from count on are false and their c
// untouched. C and P are the residues and base powers of E's limb count:
// candidate_residues and base_powers for sorvek's 704 bits, their band
// counterparts (band_candidate.hpp) otherwise.
template <class E, class C = candidate_residues, class P = base_powers>
std::array<bool, E::lanes> prp_test_lanes(C* c, const P& powers, const std::uint64_t* k, int count,
                                          std::uint32_t n,
                                          prp_residues_kept kept = prp_residues_kept::every_lane) {
  constexpr int lanes = E::lanes;
  ASSERT(count >= 1 && count <= lanes);
  const typename E::modulus m = E::make_modulus(k, count, n);

  // Unused lanes repeat lane 0's modulus and so take its starting value.
  typename E::residue t;
  const mp_limb_t* numerators[lanes];
  for (const mp_limb_t*& u : numerators) u = powers.base_power[base_4].data();
  E::to_form_lanes(t, numerators, 2 * E::limbs, m, count);
  E::square_repeatedly(t, powers.remaining_squarings - 1, m);

  typename E::residue acc;
  lane_pow_k<E>(acc, t, m);
  typename E::residue plain{};
  for (auto& d : plain.digit[0]) d = 1;
  E::mul(acc, acc, plain, m);

  std::array<bool, lanes> passed{};
  for (int lane = 0; lane < count; ++lane) {
    bool one = acc.digit[0][lane] == 1;
    for (int i = 1; i < E::digits; ++i) one = one && acc.digit[i][lane] == 0;
    passed[lane] = one;
    c[lane].N = m.N[lane];
    if (passed[lane] || kept == prp_residues_kept::every_lane) {
      E::from_form(c[lane].screen_residues[2], t, lane, m.N[lane]);
    }
  }
  return passed;
}

}  // namespace sorvek
