// screen_chains_batch: four chains of squarings modulo one N, one chain per
// lane. Each base power's numerator goes straight into the batch form (one
// small division), then remaining_squarings batch squarings, then four
// ten-bit Montgomery steps out; the conversions cost about as much as a few
// squarings, against chains of n - 7 of them.
#include "candidate/screen_chains_batch.hpp"

#include "arith/batch/batch_residue.hpp"

namespace sorvek {

static_assert(screen_chain_count == batch_lanes, "one screen chain per AVX2 lane");

void screen_chains_batch(candidate_residues& c, const base_powers& powers, std::uint64_t k,
                         std::uint32_t n) {
  const batch_modulus m = make_batch_modulus(k, n, c.N);
  batch_residue t;
  for (int lane = 0; lane < batch_lanes; ++lane) {
    to_batch_form(t, lane, powers.base_power[screen_chain_bases[lane]].data(), numerator_limbs,
                  c.N);
  }
  batch_square_repeatedly(t, powers.remaining_squarings, m);
  for (int lane = 0; lane < batch_lanes; ++lane) {
    from_batch_form(c.screen_residues[base_values[screen_chain_bases[lane]]], t, lane, c.N);
  }
}

}  // namespace sorvek
