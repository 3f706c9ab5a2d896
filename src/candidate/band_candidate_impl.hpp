// The band-L tests of a survivor: the base powers, the Fermat test and the
// pair screen of band_candidate.hpp, written once over L.
//
// Per survivor that is one reduction into the form (by N's form,
// form_reduce.hpp), n - presquare_count - 1 squarings and about
// bit_length(k)*5/4 + 3 more products for 2^(N-1); per probable prime five
// reductions, 4*(n - presquare_count) squarings and six products, as in
// sorvek's prp_test and pair_screen. The long chains of squarings run two
// at a time (mont_sqr_pair_repeatedly): two survivors' Fermat chains and
// their powers by k, and the screen's four chains as two pairs.
#pragma once

#include "arith/band/modulus.hpp"
#include "arith/band/mont_form.hpp"
#include "arith/band/mont_mul_adx.hpp"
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

// c.N = k*2^n+1 and the Montgomery form of 4^(2^presquare_count) in
// c.screen_residues[2], where the Fermat test's chain starts.
template <int L>
void start_band_prp_test(band_candidate<L>& c, const band_base_powers<L>& powers,
                         std::uint64_t k, std::uint32_t n) {
  ASSERT(k % 2 == 1);
  c.N = band::make_modulus<L>(k, n);
  band::to_mont<L>(c.screen_residues[2], powers.base_power[base_4].data(), 2 * L, c.N);
}

// Whether acc, the Montgomery form of (2^(2^n))^k, is 1 modulo N; acc is
// overwritten.
template <int L, band::modulus_shape shape, mont_kernel kernel>
bool band_power_is_one(band::residue<L>& acc, const band::residue<L>& N) {
  band::from_mont<L, shape, kernel>(acc, N);
  // Fully reduced, so 1 as a value exactly when the limbs are 1, 0, ...
  return acc == band::plain_one<L>;
}

// Whether (2^(2^n))^k = 1 (mod N), with c.screen_residues[2] at 2^(2^n).
template <int L, band::modulus_shape shape, mont_kernel kernel>
bool finish_band_prp_test(const band_candidate<L>& c, std::uint64_t k) {
  band::residue<L> acc;
  band::mont_pow_odd<L, shape, kernel>(acc, c.screen_residues[2], k, c.N);
  return band_power_is_one<L, shape, kernel>(acc, c.N);
}

template <int L, band::modulus_shape shape, mont_kernel kernel>
bool band_prp_test(band_candidate<L>& c, const band_base_powers<L>& powers, std::uint64_t k,
                   std::uint32_t n) {
  ASSERT(band::band_of(k, n) == L && band::shape_for(L, n) == shape);
  start_band_prp_test<L>(c, powers, k, n);
  band::mont_sqr_repeatedly<L, shape, kernel>(c.screen_residues[2],
                                              powers.remaining_squarings - 1, c.N);
  // c.screen_residues[2] is now the Montgomery form of 4^(2^(n-1)) = 2^(2^n).
  return finish_band_prp_test<L, shape, kernel>(c, k);
}

// band_prp_test of two survivors, their chains to 2^(2^n) squared in turns
// and their powers by k side by side: passed[i] for N = k[i]*2^n+1 in c[i].
template <int L, band::modulus_shape shape, mont_kernel kernel>
std::array<bool, 2> band_prp_test_pair(std::array<band_candidate<L>, 2>& c,
                                       const band_base_powers<L>& powers,
                                       const std::array<std::uint64_t, 2>& k, std::uint32_t n) {
  ASSERT(band::shape_for(L, n) == shape);
  for (int i = 0; i < 2; ++i) {
    ASSERT(band::band_of(k[i], n) == L);
    ASSERT(k[i] % 2 == 1);
    c[i].N = band::make_modulus<L>(k[i], n);
  }
  // start_band_prp_test of both, their ways in side by side.
  const mp_limb_t* const base_4_numerator = powers.base_power[base_4].data();
  band::to_mont_pair<L>(c[0].screen_residues[2], c[1].screen_residues[2], base_4_numerator,
                        base_4_numerator, 2 * L, c[0].N, c[1].N);
  band::mont_sqr_pair_repeatedly<L, shape, kernel>(c[0].screen_residues[2],
                                                   c[1].screen_residues[2],
                                                   powers.remaining_squarings - 1, c[0].N,
                                                   c[1].N);
  std::array<band::residue<L>, 2> acc;
  band::mont_pow_odd_pair<L, shape, kernel>(acc[0], acc[1], c[0].screen_residues[2],
                                            c[1].screen_residues[2], k[0], k[1], c[0].N,
                                            c[1].N);
  return {band_power_is_one<L, shape, kernel>(acc[0], c[0].N),
          band_power_is_one<L, shape, kernel>(acc[1], c[1].N)};
}

// Entries 3, 5, 7 and 11 of c.screen_residues: the four chains, two at a
// time, so that a kernel that runs a pair in turns overlaps them.
template <int L, band::modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
void band_screen_chains(band_candidate<L>& c, const band_base_powers<L>& powers) {
  static_assert(screen_chain_count % 2 == 0);
  for (int i = 0; i < screen_chain_count; i += 2) {
    const base_index a = screen_chain_bases[i], b = screen_chain_bases[i + 1];
    band::residue<L>& chain_a = c.screen_residues[base_values[a]];
    band::residue<L>& chain_b = c.screen_residues[base_values[b]];
    band::to_mont_pair<L>(chain_a, chain_b, powers.base_power[a].data(),
                          powers.base_power[b].data(), 2 * L, c.N, c.N);
    band::mont_sqr_pair_repeatedly<L, shape, kernel>(chain_a, chain_b,
                                                     powers.remaining_squarings, c.N, c.N);
  }
}

// Entry 1 and the composite bases of c.screen_residues, as products of the
// prime ones; r8 and r12 need r4.
template <int L, band::modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
void complete_band_screen_residues(band_candidate<L>& c) {
  const band::residue<L>& N = c.N;
  auto& r = c.screen_residues;
  band::to_mont<L>(r[1], band::plain_one<L>, N);
  band::mont_sqr_with<L, shape, kernel>(r[4], r[2], N);
  band::mont_mul_with<L, shape, kernel>(r[6], r[3], r[2], N);
  band::mont_mul_with<L, shape, kernel>(r[8], r[4], r[2], N);
  band::mont_sqr_with<L, shape, kernel>(r[9], r[3], N);
  band::mont_mul_with<L, shape, kernel>(r[10], r[5], r[2], N);
  band::mont_mul_with<L, shape, kernel>(r[12], r[4], r[3], N);
}

template <int L, band::modulus_shape shape, mont_kernel kernel>
void band_screen_residues(band_candidate<L>& c, const band_base_powers<L>& powers) {
  band_screen_chains<L, shape, kernel>(c, powers);
  complete_band_screen_residues<L, shape, kernel>(c);
}

// The confirmed factors of a probable prime whose screen residues are
// complete.
template <int L>
factor_tally confirm_band_pairs(const band_candidate<L>& c, std::uint64_t k, std::uint32_t n) {
  return confirm_pairs(find_equal_pairs_in(c.screen_residues), k, n);
}

// The tests of band L with the shape its n gives, on the kernel's rows:
// survivors two at a time, so that their Fermat chains run as a pair; a
// lone one waits for the next or for finish().
template <int L, band::modulus_shape shape, mont_kernel kernel>
class band_tests_of final : public band_tests {
 public:
  band_tests_of(std::uint64_t k0, std::uint32_t n) : n_(n) {
    prepare_band_base_powers<L>(powers_, k0, n);
  }

  void add_survivor(std::uint64_t k, band_tally& tally) override {
    if (!waiting_) {
      k_[0] = k;
      waiting_ = true;
      return;
    }
    k_[1] = k;
    waiting_ = false;
    const std::array<bool, 2> passed = band_prp_test_pair<L, shape, kernel>(c_, powers_, k_, n_);
    for (int i = 0; i < 2; ++i) {
      if (passed[i]) screen(c_[i], k_[i], tally);
    }
  }

  void finish(band_tally& tally) override {
    if (!waiting_) return;
    waiting_ = false;
    if (band_prp_test<L, shape, kernel>(c_[0], powers_, k_[0], n_)) screen(c_[0], k_[0], tally);
  }

 private:
  void screen(band_candidate<L>& c, std::uint64_t k, band_tally& tally) {
    ++tally.prp_count;
    band_screen_residues<L, shape, kernel>(c, powers_);
    tally.factors += confirm_band_pairs<L>(c, k, n_);
  }

  std::uint32_t n_;
  band_base_powers<L> powers_;
  std::array<band_candidate<L>, 2> c_;
  std::array<std::uint64_t, 2> k_;
  bool waiting_ = false;
};

template <int L, mont_kernel kernel>
std::unique_ptr<band_tests> make_band_tests(std::uint64_t k0, std::uint32_t n) {
  if (band::shape_for(L, n) == band::modulus_shape::one_limb) {
    return std::make_unique<band_tests_of<L, band::modulus_shape::one_limb, kernel>>(k0, n);
  }
  return std::make_unique<band_tests_of<L, band::modulus_shape::two_limb, kernel>>(k0, n);
}

// The chains cut to a few squarings test the same kernels as n of them.
inline constexpr std::uint32_t band_self_check_squarings = 9;

template <int L, band::modulus_shape shape, mont_kernel kernel>
std::vector<mp_limb_t> band_self_check_limbs_of(std::uint32_t n) {
  const std::uint64_t lo = band::least_k(L, n);
  const std::uint64_t hi = band::greatest_k(L, n);
  // Both ends and two odd k between them: k's length and its top limb vary.
  const std::uint64_t third = (hi - lo) / 3 & ~std::uint64_t{1};
  const std::uint64_t ks[] = {lo, lo + third, hi - third, hi};
  band_base_powers<L> powers;
  prepare_band_base_powers<L>(powers, lo, n);
  powers.remaining_squarings = band_self_check_squarings;
  std::vector<mp_limb_t> out;
  // As the searches run them: the Fermat tests in pairs.
  for (int first = 0; first < 4; first += 2) {
    std::array<band_candidate<L>, 2> c;
    const std::array<bool, 2> passes =
        band_prp_test_pair<L, shape, kernel>(c, powers, {ks[first], ks[first + 1]}, n);
    for (int i = 0; i < 2; ++i) {
      out.push_back(passes[i]);
      band_screen_residues<L, shape, kernel>(c[i], powers);
      // Entry 0 is unused.
      for (int a = 1; a <= 12; ++a) {
        out.insert(out.end(), c[i].screen_residues[a].begin(), c[i].screen_residues[a].end());
      }
    }
  }
  return out;
}

template <int L, mont_kernel kernel>
std::vector<mp_limb_t> band_self_check_limbs(std::uint32_t n) {
  if (band::shape_for(L, n) == band::modulus_shape::one_limb) {
    return band_self_check_limbs_of<L, band::modulus_shape::one_limb, kernel>(n);
  }
  return band_self_check_limbs_of<L, band::modulus_shape::two_limb, kernel>(n);
}

}  // namespace sorvek
