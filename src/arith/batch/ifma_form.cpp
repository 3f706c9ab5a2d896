// The way into and out of the IFMA form, and the IFMA batches' moduli.
//
// IFMA form of v: a value congruent to v*2^728 mod N, below 2N, in 14
// digits of 52 bits; it differs from the program's Montgomery form
// v*2^704 mod N by the factor 2^24, which into_radix and out_of_radix
// (lane_digits.hpp) bring in and take out.
#include "arith/batch/ifma_residue.hpp"
#include "arith/batch/lane_digits.hpp"
#include "arith/modulus.hpp"

#include "debug_assert.hpp"

namespace sorvek {

namespace {

using layout = lane_digit_layout<ifma_digit_bits>;
static_assert(layout::radix_bits == ifma_radix_bits && lane_digit_count == ifma_digits);

template <int lanes>
void set_lane(ifma_residue<lanes>& r, int lane, const wide_limbs& v) {
  const auto d = layout::split(v);
  for (int i = 0; i < ifma_digits; ++i) r.digit[i][lane] = d[i];
}

template <int lanes>
wide_limbs get_lane(const ifma_residue<lanes>& a, int lane) {
  std::array<std::uint64_t, ifma_digits> d;
  for (int i = 0; i < ifma_digits; ++i) d[i] = a.digit[i][lane];
  return layout::join(d);
}

}  // namespace

int ifma_shift_digits(std::uint32_t n) { return layout::shift_digits(n); }

int ifma_k_digits(std::uint32_t n) { return layout::k_digits(n); }

template <int lanes>
ifma_modulus<lanes> make_ifma_modulus(const std::uint64_t* k, int count, std::uint32_t n) {
  ASSERT(n >= least_n && n <= greatest_n);
  ASSERT(count >= 1 && count <= lanes);
  ifma_modulus<lanes> m{};
  m.n = n;
  m.s = ifma_shift_digits(n);
  m.k_digits = 1;
  for (int lane = 0; lane < lanes; ++lane) {
    const std::uint64_t kl = k[lane < count ? lane : 0];
    ASSERT(kl % 2 == 1);
    m.k[lane] = kl;
    m.N[lane] = make_modulus(kl, n);
    std::array<std::uint64_t, ifma_max_k_digits> digit;
    m.k_digits = std::max(m.k_digits, layout::split_k(digit, kl, n));
    for (int j = 0; j < ifma_max_k_digits; ++j) m.k_digit[j][lane] = digit[j];
  }
  ASSERT(m.k_digits <= ifma_k_digits(n));
  return m;
}

template <int lanes>
void to_ifma_form(ifma_residue<lanes>& r, int lane, const mp_limb_t* numerator, mp_size_t nn,
                  const residue704& N) {
  set_lane(r, lane, into_radix(numerator, nn, N, layout::radix_shift));
}

template <int lanes>
void from_ifma_form(residue704& x, const ifma_residue<lanes>& a, int lane, const residue704& N) {
  out_of_radix(x, get_lane(a, lane), N, layout::radix_shift);
}

#define SORVEK_IFMA_FORM(lanes)                                                              \
  template ifma_modulus<lanes> make_ifma_modulus<lanes>(const std::uint64_t*, int,            \
                                                        std::uint32_t);                       \
  template void to_ifma_form<lanes>(ifma_residue<lanes>&, int, const mp_limb_t*, mp_size_t,   \
                                    const residue704&);                                       \
  template void from_ifma_form<lanes>(residue704&, const ifma_residue<lanes>&, int,           \
                                      const residue704&);
SORVEK_IFMA_FORM(ifma_wide_lanes)
SORVEK_IFMA_FORM(ifma_narrow_lanes)
#undef SORVEK_IFMA_FORM

}  // namespace sorvek
