// The way into and out of the IFMA form, and the IFMA batches' moduli.
//
// IFMA form of v: a value congruent to v*2^728 mod N, below 2N, in 14
// digits of 52 bits. The program's Montgomery form of v is v*2^704 mod N,
// so the two differ by the factor 2^24:
//   in:  numerator*2^24 mod N, one GMP division (the numerator already
//        carries 2^704, as a base power or a residue704 does);
//   out: a*2^-24 mod N, a Montgomery step of 24 bits. N = 1 mod 2^24, so
//        q = -a mod 2^24 makes a + q*N divisible by 2^24, and
//        (a + q*N)/2^24 < (2N + (2^24 - 1)*N)/2^24 < 2N needs at most one
//        subtraction of N to be fully reduced.
// Both run once per value brought in or handed out, never inside a chain.
#include "arith/batch/ifma_residue.hpp"
#include "arith/modulus.hpp"

#include "debug_assert.hpp"

#include <algorithm>

namespace sorvek {

namespace {

constexpr int radix_shift = ifma_radix_bits - 64 * residue_limbs;  // 24
constexpr std::uint64_t digit_mask = (std::uint64_t{1} << ifma_digit_bits) - 1;

// Limbs of a number below 2^728 (one more limb than a residue704).
using wide_limbs = std::array<mp_limb_t, residue_limbs + 1>;

template <int lanes>
void set_lane(ifma_residue<lanes>& r, int lane, const wide_limbs& v) {
  for (int i = 0; i < ifma_digits; ++i) {
    const int bit = i * ifma_digit_bits;
    const int limb = bit / 64, offset = bit % 64;
    unsigned __int128 window = v[limb];
    if (limb + 1 < residue_limbs + 1) window |= static_cast<unsigned __int128>(v[limb + 1]) << 64;
    r.digit[i][lane] = static_cast<std::uint64_t>(window >> offset) & digit_mask;
  }
}

template <int lanes>
wide_limbs get_lane(const ifma_residue<lanes>& a, int lane) {
  wide_limbs v{};
  for (int i = 0; i < ifma_digits; ++i) {
    const std::uint64_t digit = a.digit[i][lane];
    ASSERT(digit <= digit_mask);
    const int bit = i * ifma_digit_bits;
    const int limb = bit / 64, offset = bit % 64;
    v[limb] |= digit << offset;
    if (offset + ifma_digit_bits > 64) v[limb + 1] |= digit >> (64 - offset);
  }
  return v;
}

}  // namespace

int ifma_shift_digits(std::uint32_t n) { return static_cast<int>(n) / ifma_digit_bits; }

int ifma_k_digits(std::uint32_t n) {
  const int s = ifma_shift_digits(n);
  if (s == 13) return 1;  // K < 2^(704 - 676)
  if (s == 12) return 2;  // K < 2^(704 - 624)
  // s = 11: K = k*2^(n - 572) < 2^(64 + n - 572)
  return 64 + static_cast<int>(n) - 11 * ifma_digit_bits <= 2 * ifma_digit_bits ? 2 : 3;
}

template <int lanes>
ifma_modulus<lanes> make_ifma_modulus(const std::uint64_t* k, int count, std::uint32_t n) {
  ASSERT(n >= 577 && n <= 703);
  ASSERT(count >= 1 && count <= lanes);
  ifma_modulus<lanes> m{};
  m.n = n;
  m.s = ifma_shift_digits(n);
  const int shift = static_cast<int>(n) - m.s * ifma_digit_bits;
  m.k_digits = 1;
  for (int lane = 0; lane < lanes; ++lane) {
    const std::uint64_t kl = k[lane < count ? lane : 0];
    ASSERT(kl % 2 == 1);
    m.k[lane] = kl;
    m.N[lane] = make_modulus(kl, n);
    unsigned __int128 big = static_cast<unsigned __int128>(kl) << shift;
    for (int j = 0; j < ifma_max_k_digits; ++j) {
      const std::uint64_t digit = static_cast<std::uint64_t>(big) & digit_mask;
      m.k_digit[j][lane] = digit;
      if (digit != 0 && j + 1 > m.k_digits) m.k_digits = j + 1;
      big >>= ifma_digit_bits;
    }
    ASSERT(big == 0);
  }
  ASSERT(m.k_digits <= ifma_k_digits(n));
  return m;
}

template <int lanes>
void to_ifma_form(ifma_residue<lanes>& r, int lane, const mp_limb_t* numerator, mp_size_t nn,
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

template <int lanes>
void from_ifma_form(residue704& x, const ifma_residue<lanes>& a, int lane, const residue704& N) {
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
