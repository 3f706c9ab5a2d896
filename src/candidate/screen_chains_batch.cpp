// square_chains_batch: four chains of squarings modulo one N, one chain per
// lane. Four small divisions in (each residue times 2^10), count batch
// squarings, four ten-bit Montgomery steps out; the conversions cost about
// as much as a few squarings, against chains of n - 7 of them.
#include "candidate/screen_chains_batch.hpp"

namespace sorvek {

void square_chains_batch(std::array<residue704, batch_lanes>& r, std::uint32_t count,
                         std::uint64_t k, std::uint32_t n) {
  const std::array<std::uint64_t, batch_lanes> ks = {k, k, k, k};
  const batch_modulus m = make_batch_modulus(ks.data(), batch_lanes, n);
  batch_residue t;
  for (int lane = 0; lane < batch_lanes; ++lane) {
    to_batch_form(t, lane, r[lane].data(), residue_limbs, m.N[0]);
  }
  batch_square_repeatedly(t, count, m);
  for (int lane = 0; lane < batch_lanes; ++lane) from_batch_form(r[lane], t, lane, m.N[0]);
}

}  // namespace sorvek
