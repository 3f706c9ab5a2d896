// pair_screen: r_a = a^(2^n) mod N for a = 1 to 12, then 42 comparisons.
//
// Only the primes 3, 5, 7 and 11 are powered here (2 comes from prp_test);
// the composite bases are single products. Per probable prime that is five
// reductions, 4*(n-7) squarings and six products, two of them squares.
#include "arith/scalar/mont_form.hpp"
#include "candidate/pair_screen.hpp"

#include "arith/scalar/mont_sqr.hpp"
#include "debug_assert.hpp"


namespace sorvek {

template <modulus_shape shape, mont_kernel kernel>
void square_screen_chains(candidate_residues& c, const base_powers& powers) {
  for (const base_index base : screen_chain_bases) {
    residue704& r = c.screen_residues[base_values[base]];
    to_mont(r, powers.base_power[base].data(), numerator_limbs, c.N);
    mont_sqr_repeatedly<shape, kernel>(r, powers.remaining_squarings, c.N);
  }
}

template <modulus_shape shape, mont_kernel kernel>
void complete_screen_residues(candidate_residues& c) {
  const residue704& N = c.N;
  auto& r = c.screen_residues;
  to_mont(r[1], mont_radix.data(), mont_radix.size(), N);
  // The composite bases are products of the prime ones; r8 and r12 need r4.
  mont_sqr<shape, kernel>(r[4], r[2], N);
  mont_mul<shape, kernel>(r[6], r[3], r[2], N);
  mont_mul<shape, kernel>(r[8], r[4], r[2], N);
  mont_sqr<shape, kernel>(r[9], r[3], N);
  mont_mul<shape, kernel>(r[10], r[5], r[2], N);
  mont_mul<shape, kernel>(r[12], r[4], r[3], N);
}

equal_pairs find_equal_pairs(const std::array<residue704, 13>& r) {
  return find_equal_pairs_in(r);
}

factor_tally confirm_equal_pairs(const candidate_residues& c, std::uint64_t k, std::uint32_t n) {
  return confirm_pairs(find_equal_pairs(c.screen_residues), k, n);
}

factor_tally confirm_pairs(const equal_pairs& found, std::uint64_t k, std::uint32_t n) {
  factor_tally tally;
  for (int i = 0; i < found.count; ++i) {
    tally += confirm_divisor(k, n, found.pairs[i].a, found.pairs[i].b);
  }
  return tally;
}

#define SORVEK_SCREEN_STEPS(shape, kernel)                                                       \
  template void square_screen_chains<shape, kernel>(candidate_residues&, const base_powers&); \
  template void complete_screen_residues<shape, kernel>(candidate_residues&);
SORVEK_SCREEN_STEPS(modulus_shape::two_limb, mont_kernel::portable)
SORVEK_SCREEN_STEPS(modulus_shape::one_limb, mont_kernel::portable)
#if defined(__x86_64__)
SORVEK_SCREEN_STEPS(modulus_shape::two_limb, mont_kernel::mulx_adx)
SORVEK_SCREEN_STEPS(modulus_shape::one_limb, mont_kernel::mulx_adx)
#endif
#undef SORVEK_SCREEN_STEPS

}  // namespace sorvek
