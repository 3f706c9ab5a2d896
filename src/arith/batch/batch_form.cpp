// The way into and out of the batch form, and the batch's moduli.
//
// Batch form of v: a value congruent to v*2^714 mod N, below 2N, in 14
// digits of 51 bits. The program's Montgomery form of v is v*2^704 mod N,
// so the two differ by the factor 2^10:
//   in:  numerator*2^10 mod N, one GMP division (the numerator already
//        carries 2^704, as a base power or a residue704 does);
//   out: a*2^-10 mod N, a Montgomery step of ten bits. N = 1 mod 2^10, so
//        q = -a mod 2^10 makes a + q*N divisible by 2^10, and
//        (a + q*N)/2^10 < (2N + 1023N)/1024 < 2N needs at most one
//        subtraction of N to be fully reduced.
// Both run once per value brought in or handed out, never inside a chain.
#include "arith/modulus.hpp"
#include "arith/batch/batch_residue.hpp"

#include "debug_assert.hpp"

#include <algorithm>

namespace sorvek {

namespace {

constexpr int radix_shift = batch_radix_bits - 64 * residue_limbs;  // 10
constexpr std::uint64_t digit_mask = (std::uint64_t{1} << batch_digit_bits) - 1;

// Limbs of a number below 2^714 (one more limb than a residue704).
using wide_limbs = std::array<mp_limb_t, residue_limbs + 1>;

void set_lane(batch_residue& r, int lane, const wide_limbs& v) {
  for (int i = 0; i < batch_digits; ++i) {
    const int bit = i * batch_digit_bits;
    const int limb = bit / 64, offset = bit % 64;
    unsigned __int128 window = v[limb];
    if (limb + 1 < residue_limbs + 1) window |= static_cast<unsigned __int128>(v[limb + 1]) << 64;
    r.digit[i][lane] = static_cast<double>(static_cast<std::uint64_t>(window >> offset) & digit_mask);
  }
}

wide_limbs get_lane(const batch_residue& a, int lane) {
  wide_limbs v{};
  for (int i = 0; i < batch_digits; ++i) {
    const double d = a.digit[i][lane];
    ASSERT(d >= 0 && d < 0x1p51);
    const auto digit = static_cast<std::uint64_t>(d);
    const int bit = i * batch_digit_bits;
    const int limb = bit / 64, offset = bit % 64;
    v[limb] |= digit << offset;
    if (offset + batch_digit_bits > 64) v[limb + 1] |= digit >> (64 - offset);
  }
  return v;
}

}  // namespace

int batch_shift_digits(std::uint32_t n) { return static_cast<int>(n) / batch_digit_bits; }

int batch_k_digits(std::uint32_t n) {
  const int s = batch_shift_digits(n);
  if (s == 13) return 1;  // K < 2^(704 - 663)
  if (s == 12) return 2;  // K < 2^(704 - 612)
  // s = 11: K = k*2^(n - 561) < 2^(64 + n - 561)
  return 64 + static_cast<int>(n) - 11 * batch_digit_bits <= 2 * batch_digit_bits ? 2 : 3;
}

namespace {

// Lane lane of m for the multiplier kl: its K digits, with m.k_digits
// raised to what they need.
void set_modulus_lane(batch_modulus& m, int lane, std::uint64_t kl, const residue704& N) {
  ASSERT(kl % 2 == 1);
  m.k[lane] = kl;
  m.N[lane] = N;
  const int shift = static_cast<int>(m.n) - m.s * batch_digit_bits;
  unsigned __int128 big = static_cast<unsigned __int128>(kl) << shift;
  for (int j = 0; j < batch_max_k_digits; ++j) {
    const std::uint64_t digit = static_cast<std::uint64_t>(big) & digit_mask;
    m.k_digit[j][lane] = static_cast<double>(digit);
    if (digit != 0 && j + 1 > m.k_digits) m.k_digits = j + 1;
    big >>= batch_digit_bits;
  }
  ASSERT(big == 0);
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
  ASSERT(nn >= residue_limbs && nn <= numerator_limbs);
  ASSERT(N[residue_limbs - 1] != 0);
  mp_limb_t shifted[numerator_limbs + 1];
  shifted[nn] = mpn_lshift(shifted, numerator, nn, radix_shift);
  mp_limb_t quotient_scratch[numerator_limbs + 1 - residue_limbs + 1];
  wide_limbs rem{};
  mpn_tdiv_qr(quotient_scratch, rem.data(), 0, shifted, nn + 1, N.data(), residue_limbs);
  set_lane(r, lane, rem);
}

void from_batch_form(residue704& x, const batch_residue& a, int lane, const residue704& N) {
  wide_limbs v = get_lane(a, lane);
  const mp_limb_t q = (0 - v[0]) & ((mp_limb_t{1} << radix_shift) - 1);
  v[residue_limbs] += mpn_addmul_1(v.data(), N.data(), residue_limbs, q);
  mpn_rshift(v.data(), v.data(), residue_limbs + 1, radix_shift);
  if (v[residue_limbs] != 0 || mpn_cmp(v.data(), N.data(), residue_limbs) >= 0) {
    v[residue_limbs] -= mpn_sub_n(v.data(), v.data(), N.data(), residue_limbs);
  }
  ASSERT(v[residue_limbs] == 0);
  std::copy_n(v.begin(), residue_limbs, x.begin());
}

}  // namespace sorvek
