// prepare_base_powers: x^(2^presquare_count) * 2^704 for x = 4, 3, 5, 7, 11.
//
// The squarings that all candidates share are done once, without a modulus:
// x^(2^j) < N0 < 2^704 keeps every square within the low eleven of its 22
// limbs, so mpn_mul_n followed by a copy of the low half is exact.
#include "candidate/base_powers.hpp"

#include "debug_assert.hpp"

#include <algorithm>

namespace sorvek {

std::uint32_t squarings_to_pass_first_candidate(std::uint64_t k0, std::uint32_t n) {
  mpz_t first_candidate, x;
  mpz_init_set_ui(first_candidate, k0);
  mpz_mul_2exp(first_candidate, first_candidate, n);
  mpz_add_ui(first_candidate, first_candidate, 1);
  mpz_init(x);
  mpz_set_ui(x, 11);
  std::uint32_t j = 0;
  while (mpz_cmp(x, first_candidate) < 0) {
    mpz_mul(x, x, x);
    ++j;
  }
  mpz_clear(x);
  mpz_clear(first_candidate);
  return j;
}

void prepare_base_powers(base_powers& powers, std::uint64_t k0, std::uint32_t n) {
  const std::uint32_t j = squarings_to_pass_first_candidate(k0, n);
  ASSERT(j >= 1);
  powers.presquare_count = j - 1;
  powers.remaining_squarings = n - powers.presquare_count;

  for (int b = 0; b < base_count; ++b) {
    residue704 value{};
    value[0] = base_values[b];
    for (std::uint32_t s = 0; s < powers.presquare_count; ++s) {
      mont_numerator square;
      mpn_mul_n(square.data(), value.data(), value.data(), residue_limbs);
      ASSERT(std::all_of(square.begin() + residue_limbs, square.end(),
                         [](mp_limb_t w) { return w == 0; }));
      std::copy_n(square.begin(), residue_limbs, value.begin());
    }
    mont_numerator& numerator = powers.base_power[b];
    std::fill_n(numerator.begin(), residue_limbs, 0);
    std::copy(value.begin(), value.end(), numerator.begin() + residue_limbs);
  }
}

}  // namespace sorvek
