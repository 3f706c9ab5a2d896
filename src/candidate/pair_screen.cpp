// pair_screen: r_a = a^(2^n) mod N for a = 1 to 12, then 42 comparisons.
//
// Only the primes 3, 5, 7 and 11 are powered here (2 comes from prp_test);
// the composite bases are single products. Per probable prime that is five
// divisions, 4*(n-7) squarings and six products, two of them squares.
#include "arith/scalar/mont_form.hpp"
#include "candidate/pair_screen.hpp"

#include "arith/scalar/mont_sqr.hpp"
#include "candidate/screen_chains_batch.hpp"
#include "debug_assert.hpp"

#include <iterator>

namespace sorvek {

namespace {

static_assert(std::size(screened_pairs) + 1 == max_equal_pairs);

bool residues_equal(const residue704& x, const residue704& y) {
  // Limb 0 first: for unequal residues it nearly always decides alone.
  if (x[0] != y[0]) return false;
  for (int i = 1; i < residue_limbs; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

}  // namespace

template <modulus_shape shape, mont_kernel kernel, bool batched_chains>
void compute_screen_residues(candidate_residues& c, const base_powers& powers,
                             [[maybe_unused]] std::uint64_t k, [[maybe_unused]] std::uint32_t n) {
  const residue704& N = c.N;
  auto& r = c.screen_residues;
  to_mont(r[1], mont_radix.data(), mont_radix.size(), N);
  to_mont(r[3], powers.base_power[base_3].data(), numerator_limbs, N);
  to_mont(r[5], powers.base_power[base_5].data(), numerator_limbs, N);
  to_mont(r[7], powers.base_power[base_7].data(), numerator_limbs, N);
  to_mont(r[11], powers.base_power[base_11].data(), numerator_limbs, N);
  if constexpr (batched_chains) {
    std::array<residue704, batch_lanes> chains = {r[3], r[5], r[7], r[11]};
    square_chains_batch(chains, powers.remaining_squarings, k, n);
    r[3] = chains[0];
    r[5] = chains[1];
    r[7] = chains[2];
    r[11] = chains[3];
  } else {
    for (const int base : {3, 5, 7, 11}) {
      mont_sqr_repeatedly<shape, kernel>(r[base], powers.remaining_squarings, N);
    }
  }
  // The composite bases are products of the prime ones; r8 and r12 need r4.
  mont_sqr<shape, kernel>(r[4], r[2], N);
  mont_mul<shape, kernel>(r[6], r[3], r[2], N);
  mont_mul<shape, kernel>(r[8], r[4], r[2], N);
  mont_sqr<shape, kernel>(r[9], r[3], N);
  mont_mul<shape, kernel>(r[10], r[5], r[2], N);
  mont_mul<shape, kernel>(r[12], r[4], r[3], N);
}

equal_pairs find_equal_pairs(const std::array<residue704, 13>& r) {
  equal_pairs found{};
  // N | 2^(2^m)+1 implies N | 8^(2^m)+1, so r2 = r1 implies r8 = r1: (2, 1)
  // is looked for only inside (8, 1), and such a factor is reported as
  // (2, 1) alone.
  if (residues_equal(r[8], r[1])) {
    found.pairs[found.count++] = residues_equal(r[8], r[2]) ? base_pair{2, 1} : base_pair{8, 1};
  }
  for (const base_pair& p : screened_pairs) {
    if (residues_equal(r[p.a], r[p.b])) found.pairs[found.count++] = p;
  }
  return found;
}

template <modulus_shape shape, mont_kernel kernel, bool batched_chains>
factor_tally pair_screen(candidate_residues& c, const base_powers& powers, std::uint64_t k,
                         std::uint32_t n) {
  ASSERT(shape == shape_for(n));
  compute_screen_residues<shape, kernel, batched_chains>(c, powers, k, n);
  const equal_pairs found = find_equal_pairs(c.screen_residues);
  factor_tally tally;
  for (int i = 0; i < found.count; ++i) {
    tally += confirm_divisor(k, n, found.pairs[i].a, found.pairs[i].b);
  }
  return tally;
}

#define SORVEK_PAIR_SCREEN(shape, kernel, batched)                                        \
  template void compute_screen_residues<shape, kernel, batched>(                          \
      candidate_residues&, const base_powers&, std::uint64_t, std::uint32_t);             \
  template factor_tally pair_screen<shape, kernel, batched>(                              \
      candidate_residues&, const base_powers&, std::uint64_t, std::uint32_t);
SORVEK_PAIR_SCREEN(modulus_shape::two_limb, mont_kernel::portable, false)
SORVEK_PAIR_SCREEN(modulus_shape::one_limb, mont_kernel::portable, false)
SORVEK_PAIR_SCREEN(modulus_shape::two_limb, mont_kernel::mulx_adx, false)
SORVEK_PAIR_SCREEN(modulus_shape::one_limb, mont_kernel::mulx_adx, false)
SORVEK_PAIR_SCREEN(modulus_shape::two_limb, mont_kernel::portable, true)
SORVEK_PAIR_SCREEN(modulus_shape::one_limb, mont_kernel::portable, true)
SORVEK_PAIR_SCREEN(modulus_shape::two_limb, mont_kernel::mulx_adx, true)
SORVEK_PAIR_SCREEN(modulus_shape::one_limb, mont_kernel::mulx_adx, true)
#undef SORVEK_PAIR_SCREEN

}  // namespace sorvek
