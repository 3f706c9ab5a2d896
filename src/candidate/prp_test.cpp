// prp_test: 2^(N-1) mod N = 1 for N = k*2^n+1.
//
// Since N-1 = k*2^n, 2^(N-1) = (2^(2^n))^k: first n-1 squarings of 4 (of
// which presquare_count were done at start-up), then T^k for T = 2^(2^n) by
// a left-to-right sliding window over the bits of k (mont_pow_odd). Per
// candidate that is one reduction, n-8 + about bit_length(k) squarings, about
// bit_length(k)/4 + 3 products and one from_mont; nothing is allocated. The
// squarings, nearly all the work, run as chains (mont_sqr_repeatedly) of
// mont_sqr, which gives the limbs of mont_mul(x, x) in far fewer limb
// products.
#include "arith/scalar/mont_form.hpp"
#include "arith/modulus.hpp"
#include "candidate/prp_test.hpp"

#include "arith/scalar/mont_mul.hpp"
#include "arith/scalar/mont_pow.hpp"
#include "arith/scalar/mont_sqr.hpp"
#include "debug_assert.hpp"

namespace sorvek {

template <modulus_shape shape, mont_kernel kernel>
bool prp_test(candidate_residues& c, const base_powers& powers, std::uint64_t k, std::uint32_t n) {
  ASSERT(k % 2 == 1);
  ASSERT(shape == shape_for(n));
  residue704& N = c.N;
  residue704& t = c.screen_residues[2];
  N = make_modulus(k, n);

  to_mont(t, powers.base_power[base_4].data(), numerator_limbs, N);
  mont_sqr_repeatedly<shape, kernel>(t, powers.remaining_squarings - 1, N);
  // t is now the Montgomery form of 4^(2^(n-1)) = 2^(2^n).

  residue704 acc;
  mont_pow_odd<shape, kernel>(acc, t, k, N);
  from_mont<shape, kernel>(acc, N);

  // Fully reduced, so equal to 1 as a value exactly when the limbs are 1, 0, ...
  if (acc[0] != 1) return false;
  for (int i = 1; i < residue_limbs; ++i) {
    if (acc[i] != 0) return false;
  }
  return true;
}

template bool prp_test<modulus_shape::two_limb, mont_kernel::portable>(
    candidate_residues&, const base_powers&, std::uint64_t, std::uint32_t);
template bool prp_test<modulus_shape::one_limb, mont_kernel::portable>(
    candidate_residues&, const base_powers&, std::uint64_t, std::uint32_t);
#if defined(__x86_64__)
template bool prp_test<modulus_shape::two_limb, mont_kernel::mulx_adx>(
    candidate_residues&, const base_powers&, std::uint64_t, std::uint32_t);
template bool prp_test<modulus_shape::one_limb, mont_kernel::mulx_adx>(
    candidate_residues&, const base_powers&, std::uint64_t, std::uint32_t);
#endif

}  // namespace sorvek
