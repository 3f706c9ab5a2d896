// prp_test_batch: prp_test's (2^(2^n))^k = 1 (mod N) in four lanes.
//
// Per batch: four divisions into the batch form, remaining_squarings-1
// squarings of 2^(2^presquare_count) to T = 2^(2^n), then T^k lane by lane
// (batch_pow_k: a fixed window, every lane squaring together for the
// longest k, each multiplying by its own table entry), and one product by
// the plain 1 to leave Montgomery form. That last product gives a value
// congruent to 2^(N-1) and at most N: (a + Q*N)/2^714 < 2N/2^714 + N. The
// only such value congruent to 1 is 1 itself, so comparing the digits with
// 1, 0, ..., 0 decides the test exactly.
#include "candidate/prp_batch.hpp"

#include "debug_assert.hpp"

namespace sorvek {

std::array<bool, batch_lanes> prp_test_batch(candidate_residues* c, const base_powers& powers,
                                             const std::uint64_t* k, int count, std::uint32_t n) {
  ASSERT(count >= 1 && count <= batch_lanes);
  const batch_modulus m = make_batch_modulus(k, count, n);

  // Unused lanes repeat lane 0's modulus and so its starting value.
  batch_residue t;
  for (int lane = 0; lane < batch_lanes; ++lane) {
    if (lane < count) {
      to_batch_form(t, lane, powers.base_power[base_4].data(), numerator_limbs, m.N[lane]);
    } else {
      for (auto& digit : t.digit) digit[lane] = digit[0];
    }
  }
  batch_square_repeatedly(t, powers.remaining_squarings - 1, m);
  for (int lane = 0; lane < count; ++lane) {
    c[lane].N = m.N[lane];
    from_batch_form(c[lane].screen_residues[2], t, lane, m.N[lane]);
  }

  batch_residue acc;
  batch_pow_k(acc, t, m);
  batch_residue plain{};
  for (double& d : plain.digit[0]) d = 1;
  batch_mul(acc, acc, plain, m);

  std::array<bool, batch_lanes> passed{};
  for (int lane = 0; lane < count; ++lane) {
    bool one = acc.digit[0][lane] == 1;
    for (int i = 1; i < batch_digits; ++i) one = one && acc.digit[i][lane] == 0;
    passed[lane] = one;
  }
  return passed;
}

}  // namespace sorvek
