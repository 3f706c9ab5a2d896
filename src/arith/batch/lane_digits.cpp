// The steps into and out of a batch radix (see lane_digits.hpp), through
// N's form (form_reduce.hpp).
#include "arith/batch/lane_digits.hpp"

#include "arith/form_reduce.hpp"

namespace sorvek {

wide_limbs into_radix(const mp_limb_t* numerator, mp_size_t nn, const residue704& N, int shift) {
  ASSERT(nn >= residue_limbs && nn <= numerator_limbs);
  ASSERT(shift > 0 && shift < 64);
  residue704 r;
  mul_2exp_mod_form(r, numerator, nn, static_cast<unsigned>(shift), N);
  wide_limbs rem{};
  std::copy(r.begin(), r.end(), rem.begin());
  return rem;
}

void out_of_radix(residue704& x, wide_limbs v, const residue704& N, int shift) {
  ASSERT(shift > 0 && shift < 64);
  div_2exp_mod_form(x, v, static_cast<unsigned>(shift), N);
}

}  // namespace sorvek
