// The band-L tests of a survivor: the base powers, the Fermat test and the
// pair screen of band_candidate.hpp, written once over L.
//
// Per survivor that is one division, n - presquare_count - 1 squarings and
// about bit_length(k)*5/4 + 3 more products for 2^(N-1); per probable prime
// five divisions, 4*(n - presquare_count) squarings and six products, as in
// sorvek's prp_test and pair_screen.
#pragma once

#include "arith/band/modulus.hpp"
#include "arith/band/mont_form.hpp"
#include "arith/band/mont_mul.hpp"
#include "arith/band/mont_pow.hpp"
#include "candidate/band_candidate.hpp"
#include "candidate/pair_order.hpp"
#include "candidate/pair_screen.hpp"
#include "debug_assert.hpp"

#include <gmp.h>

#include <algorithm>

namespace sorvek {

template <int L>
void prepare_band_base_powers(band_base_powers<L>& powers, std::uint64_t k0, std::uint32_t n) {
  ASSERT(band::band_of(k0, n) == L);
  const std::uint32_t j = squarings_to_pass_first_candidate(k0, n);
  ASSERT(j >= 1);
  powers.presquare_count = std::min(j - 1, n - 1);
  powers.remaining_squarings = n - powers.presquare_count;
  mpz_t value;
  mpz_init(value);
  for (int b = 0; b < base_count; ++b) {
    // x^(2^presquare_count) < N0 < R: at most L limbs, the numerator's top half.
    mpz_ui_pow_ui(value, base_values[b], std::uint64_t{1} << powers.presquare_count);
    ASSERT(mpz_size(value) <= static_cast<std::size_t>(L));
    band::double_residue<L>& numerator = powers.base_power[b];
    numerator.fill(0);
    for (int i = 0; i < L; ++i) numerator[L + i] = mpz_getlimbn(value, i);
  }
  mpz_clear(value);
}

template <int L, band::modulus_shape shape>
bool band_prp_test(band_candidate<L>& c, const band_base_powers<L>& powers, std::uint64_t k,
                   std::uint32_t n) {
  ASSERT(k % 2 == 1);
  ASSERT(band::band_of(k, n) == L && band::shape_for(L, n) == shape);
  band::residue<L>& N = c.N;
  band::residue<L>& t = c.screen_residues[2];
  N = band::make_modulus<L>(k, n);
  band::to_mont<L>(t, powers.base_power[base_4].data(), 2 * L, N);
  band::mont_sqr_repeatedly<L, shape>(t, powers.remaining_squarings - 1, N);
  // t is now the Montgomery form of 4^(2^(n-1)) = 2^(2^n).
  band::residue<L> acc;
  band::mont_pow_odd<L, shape>(acc, t, k, N);
  band::from_mont<L, shape>(acc, N);
  // Fully reduced, so 1 as a value exactly when the limbs are 1, 0, ...
  return acc == band::plain_one<L>;
}

// Entries 3, 5, 7 and 11 of c.screen_residues: the four chains.
template <int L, band::modulus_shape shape>
void band_screen_chains(band_candidate<L>& c, const band_base_powers<L>& powers) {
  for (const base_index base : screen_chain_bases) {
    band::residue<L>& chain = c.screen_residues[base_values[base]];
    band::to_mont<L>(chain, powers.base_power[base].data(), 2 * L, c.N);
    band::mont_sqr_repeatedly<L, shape>(chain, powers.remaining_squarings, c.N);
  }
}

// Entry 1 and the composite bases of c.screen_residues, as products of the
// prime ones; r8 and r12 need r4.
template <int L, band::modulus_shape shape>
void complete_band_screen_residues(band_candidate<L>& c) {
  const band::residue<L>& N = c.N;
  auto& r = c.screen_residues;
  band::to_mont<L>(r[1], band::plain_one<L>, N);
  band::mont_sqr<L, shape>(r[4], r[2], N);
  band::mont_mul<L, shape>(r[6], r[3], r[2], N);
  band::mont_mul<L, shape>(r[8], r[4], r[2], N);
  band::mont_sqr<L, shape>(r[9], r[3], N);
  band::mont_mul<L, shape>(r[10], r[5], r[2], N);
  band::mont_mul<L, shape>(r[12], r[4], r[3], N);
}

template <int L, band::modulus_shape shape>
void band_screen_residues(band_candidate<L>& c, const band_base_powers<L>& powers) {
  band_screen_chains<L, shape>(c, powers);
  complete_band_screen_residues<L, shape>(c);
}

// The confirmed factors of a probable prime whose screen residues are
// complete.
template <int L>
factor_tally confirm_band_pairs(const band_candidate<L>& c, std::uint64_t k, std::uint32_t n) {
  return confirm_pairs(find_equal_pairs_in(c.screen_residues), k, n);
}

// The tests of band L with the shape its n gives.
template <int L, band::modulus_shape shape>
class band_tests_of final : public band_tests {
 public:
  band_tests_of(std::uint64_t k0, std::uint32_t n) : n_(n) {
    prepare_band_base_powers<L>(powers_, k0, n);
  }

  void add_survivor(std::uint64_t k, band_tally& tally) override {
    if (!band_prp_test<L, shape>(c_, powers_, k, n_)) return;
    ++tally.prp_count;
    band_screen_residues<L, shape>(c_, powers_);
    tally.factors += confirm_band_pairs<L>(c_, k, n_);
  }

  void finish(band_tally&) override {}

 private:
  std::uint32_t n_;
  band_base_powers<L> powers_;
  band_candidate<L> c_;
};

template <int L>
std::unique_ptr<band_tests> make_band_tests(std::uint64_t k0, std::uint32_t n) {
  if (band::shape_for(L, n) == band::modulus_shape::one_limb) {
    return std::make_unique<band_tests_of<L, band::modulus_shape::one_limb>>(k0, n);
  }
  return std::make_unique<band_tests_of<L, band::modulus_shape::two_limb>>(k0, n);
}

}  // namespace sorvek
