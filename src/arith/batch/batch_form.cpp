// The way into and out of the batch form, and the batch's moduli.
//
// Batch form of v: a value congruent to v*2^714 mod N, below 2N, in 14
// digits of 51 bits; it differs from the program's Montgomery form
// v*2^704 mod N by the factor 2^10, which into_radix and out_of_radix
// (lane_digits.hpp) bring in and take out.
#include "arith/batch/batch_residue.hpp"
#include "arith/batch/lane_digits.hpp"
#include "arith/modulus.hpp"

#include "debug_assert.hpp"

namespace sorvek {

namespace {

using layout = lane_digit_layout<batch_digit_bits>;
static_assert(layout::radix_bits == batch_radix_bits && lane_digit_count == batch_digits);

void set_lane(batch_residue& r, int lane, const wide_limbs& v) {
  const auto d = layout::split(v);
  for (int i = 0; i < batch_digits; ++i) r.digit[i][lane] = static_cast<double>(d[i]);
}

wide_limbs get_lane(const batch_residue& a, int lane) {
  std::array<std::uint64_t, batch_digits> d;
  for (int i = 0; i < batch_digits; ++i) {
    ASSERT(a.digit[i][lane] >= 0 && a.digit[i][lane] < 0x1p51);
    d[i] = static_cast<std::uint64_t>(a.digit[i][lane]);
  }
  return layout::join(d);
}

}  // namespace

int batch_shift_digits(std::uint32_t n) { return layout::shift_digits(n); }

int batch_k_digits(std::uint32_t n) { return layout::k_digits(n); }

namespace {

// Lane lane of m for the multiplier kl: its K digits, with m.k_digits
// raised to what they need.
void set_modulus_lane(batch_modulus& m, int lane, std::uint64_t kl, const residue704& N) {
  ASSERT(kl % 2 == 1);
  m.k[lane] = kl;
  m.N[lane] = N;
  std::array<std::uint64_t, batch_max_k_digits> digit;
  m.k_digits = std::max(m.k_digits, layout::split_k(digit, kl, m.n));
  for (int j = 0; j < batch_max_k_digits; ++j) m.k_digit[j][lane] = static_cast<double>(digit[j]);
}

batch_modulus empty_batch_modulus(std::uint32_t n) {
  ASSERT(n >= least_n && n <= greatest_n);
  batch_modulus m{};
  m.n = n;
  m.s = batch_shift_digits(n);
  m.k_digits = 1;
  return m;
}

}  // namespace

batch_modulus make_batch_modulus(const std::uint64_t* k, int count, std::uint32_t n) {
  ASSERT(count >= 1 && count <= batch_lanes);
  batch_modulus m = empty_batch_modulus(n);
  for (int lane = 0; lane < batch_lanes; ++lane) {
    const std::uint64_t kl = k[lane < count ? lane : 0];
    set_modulus_lane(m, lane, kl, make_modulus(kl, n));
  }
  ASSERT(m.k_digits <= batch_k_digits(n));
  return m;
}

batch_modulus make_batch_modulus(std::uint64_t k, std::uint32_t n, const residue704& N) {
  ASSERT(N == make_modulus(k, n));
  batch_modulus m = empty_batch_modulus(n);
  set_modulus_lane(m, 0, k, N);
  for (int lane = 1; lane < batch_lanes; ++lane) {
    m.k[lane] = k;
    m.N[lane] = N;
    for (int j = 0; j < batch_max_k_digits; ++j) m.k_digit[j][lane] = m.k_digit[j][0];
  }
  return m;
}

void to_batch_form(batch_residue& r, int lane, const mp_limb_t* numerator, mp_size_t nn,
                   const residue704& N) {
  set_lane(r, lane, into_radix(numerator, nn, N, layout::radix_shift));
}

void from_batch_form(residue704& x, const batch_residue& a, int lane, const residue704& N) {
  out_of_radix(x, get_lane(a, lane), N, layout::radix_shift);
}

}  // namespace sorvek
