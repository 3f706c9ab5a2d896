// The GMP steps into and out of a batch radix (see lane_digits.hpp).
#include "arith/batch/lane_digits.hpp"

namespace sorvek {

wide_limbs into_radix(const mp_limb_t* numerator, mp_size_t nn, const residue704& N, int shift) {
  ASSERT(nn >= residue_limbs && nn <= numerator_limbs);
  ASSERT(N[residue_limbs - 1] != 0);
  ASSERT(shift > 0 && shift < 64);
  mp_limb_t shifted[numerator_limbs + 1];
  shifted[nn] = mpn_lshift(shifted, numerator, nn, static_cast<unsigned>(shift));
  mp_limb_t quotient_scratch[numerator_limbs + 1 - residue_limbs + 1];
  wide_limbs rem{};
  mpn_tdiv_qr(quotient_scratch, rem.data(), 0, shifted, nn + 1, N.data(), residue_limbs);
  return rem;
}

void out_of_radix(residue704& x, wide_limbs v, const residue704& N, int shift) {
  ASSERT(shift > 0 && shift < 64);
  const mp_limb_t q = (0 - v[0]) & ((mp_limb_t{1} << shift) - 1);
  v[residue_limbs] += mpn_addmul_1(v.data(), N.data(), residue_limbs, q);
  mpn_rshift(v.data(), v.data(), residue_limbs + 1, static_cast<unsigned>(shift));
  if (v[residue_limbs] != 0 || mpn_cmp(v.data(), N.data(), residue_limbs) >= 0) {
    v[residue_limbs] -= mpn_sub_n(v.data(), v.data(), N.data(), residue_limbs);
  }
  ASSERT(v[residue_limbs] == 0);
  std::copy_n(v.begin(), residue_limbs, x.begin());
}

}  // namespace sorvek
