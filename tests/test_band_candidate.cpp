// The survivor tests of every band (band_candidate.hpp) against GMP: for
// both shapes of each band of 2 to 32 limbs, at the first and last n of
// the shape, the Fermat test of primes and composites by mpz_powm, and
// every residue of the pair screen, taken out of Montgomery form, against
// a^(2^n) mod N by mpz_powm.
#include "arith/band/band.hpp"
#include "candidate/band_candidate_impl.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace sorvek {
namespace {

using test_support::mpz_value;

template <int L, band::modulus_shape shape>
void check_shape(std::uint32_t n, std::uint64_t first_k) {
  SCOPED_TRACE("band " + std::to_string(64 * L) + ", n = " + std::to_string(n));
  band_base_powers<L> powers;
  prepare_band_base_powers<L>(powers, first_k, n);
  band_candidate<L> c;
  // The residues are a^(2^n) mod N whether N is prime or not, so the
  // first few k of the band serve; the Fermat test's passes, rare at
  // thousands of bits, are counted against the reference in
  // test_any_program.
  const std::uint64_t last_k = std::min(band::greatest_k(L, n), first_k + 2);
  for (std::uint64_t k = first_k; k <= last_k; k += 2) {
    {
      SCOPED_TRACE("k = " + std::to_string(k));
      ASSERT_EQ(band::band_of(k, n), L);
      mpz_value N, e, r, base;
      test_support::set_candidate(N.v, k, n);
      mpz_sub_ui(e.v, N.v, 1);
      mpz_set_ui(base.v, 2);
      mpz_powm(r.v, base.v, e.v, N.v);
      const bool passes = band_prp_test<L, shape>(c, powers, k, n);
      EXPECT_EQ(passes, mpz_cmp_ui(r.v, 1) == 0);
      band_screen_residues<L, shape>(c, powers);
      mpz_set_ui(e.v, 0);
      mpz_setbit(e.v, n);
      for (std::uint32_t a = 1; a <= 12; ++a) {
        SCOPED_TRACE("a = " + std::to_string(a));
        band::residue<L> plain = c.screen_residues[a];
        band::from_mont<L, shape>(plain, c.N);
        mpz_set_ui(base.v, a);
        mpz_powm(r.v, base.v, e.v, N.v);
        test_support::set_limbs(base.v, plain.data(), L);
        EXPECT_EQ(mpz_cmp(base.v, r.v), 0);
      }
    }
  }
}

// The first and last n of both shapes, with k from the least of the band.
template <int L>
void check_band() {
  using band::modulus_shape;
  const std::uint32_t first_two = band::least_n(L);
  const std::uint32_t last_two = band::least_one_limb_n(L) - 1;
  const std::uint32_t first_one = band::least_one_limb_n(L);
  const std::uint32_t last_one = band::greatest_n(L);
  check_shape<L, modulus_shape::two_limb>(first_two, band::least_k(L, first_two));
  check_shape<L, modulus_shape::two_limb>(last_two, band::least_k(L, last_two));
  check_shape<L, modulus_shape::one_limb>(first_one, band::least_k(L, first_one));
  check_shape<L, modulus_shape::one_limb>(last_one, band::least_k(L, last_one));
}

template <int... i>
void check_bands(std::integer_sequence<int, i...>) {
  (check_band<band::least_limbs + i>(), ...);
}

TEST(BandCandidate, FermatTestAndScreenResiduesAreGmpsInEveryBand) {
  check_bands(std::make_integer_sequence<int, band::greatest_limbs - band::least_limbs + 1>{});
}

}  // namespace
}  // namespace sorvek
