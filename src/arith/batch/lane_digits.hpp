// The digit layout under both engines' forms (lane_form.hpp), for residues
// of L limbs (the 704-bit program at L = 11, sorvek-any's bands of 2 to 32
// limbs): D digits of `digit_bits` bits (51 in the FMA engine's doubles, 52
// in the IFMA engine's integers), D the least with D*digit_bits >= 64L + 2,
// so that the radix R' = 2^(D*digit_bits) exceeds 4N (a kernel's product of
// two values below 2N is again below 2N) and lies 2 to 53 bits above
// 2^(64L). Moduli are N = 1 + K*2^(digit_bits*s) whose
// K = k*2^(n - digit_bits*s) has one to three digits.
//
// A batch form of v is congruent to v*R' mod N and below 2N. The radix
// differs from R = 2^(64L) by 2^shift (shift = D*digit_bits - 64L), so
//   in:  numerator*2^shift mod N (the numerator already carries R, as a
//        base power or a residue does);
//   out: a*2^-shift mod N.
// Both go by N's form k*2^n+1 (form_reduce.hpp), without a division by N,
// at every L; shift <= n, since the engines take only n of a digit or more.
// Both run once per value brought in or handed out, never inside a chain.
#pragma once

#include "arith/form_reduce.hpp"
#include "arith/residue704.hpp"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "debug_assert.hpp"

namespace sorvek {

// D for residues of L limbs and digits of digit_bits bits.
constexpr int lane_digits_for(int L, int digit_bits) {
  return (64 * L + 2 + digit_bits - 1) / digit_bits;
}

// The 704-bit program's: 14 digits for both engines.
inline constexpr int lane_digit_count = lane_digits_for(residue_limbs, 52);
static_assert(lane_digit_count == 14 && lane_digits_for(residue_limbs, 51) == 14);

// Limbs of a number below a batch radix (one more limb than a residue).
template <int L = residue_limbs>
using wide_limbs = std::array<mp_limb_t, L + 1>;

// numerator*2^shift mod N, fully reduced, for nn = L to 2L limbs of
// numerator and N of exactly L limbs.
template <int L>
wide_limbs<L> into_radix(const mp_limb_t* numerator, mp_size_t nn,
                         const std::array<mp_limb_t, L>& N, int shift) {
  ASSERT(nn >= L && nn <= 2 * L);
  ASSERT(N[L - 1] != 0);
  ASSERT(shift > 0 && shift < 64);
  std::array<mp_limb_t, L> r;
  mul_2exp_mod_form<L>(r, numerator, nn, static_cast<unsigned>(shift), N);
  wide_limbs<L> rem{};
  std::copy(r.begin(), r.end(), rem.begin());
  return rem;
}

// x = v*2^-shift mod N, fully reduced, for v < 2N.
template <int L>
void out_of_radix(std::array<mp_limb_t, L>& x, wide_limbs<L> v, const std::array<mp_limb_t, L>& N,
                  int shift) {
  ASSERT(shift > 0 && shift < 64);
  div_2exp_mod_form<L>(x, v, static_cast<unsigned>(shift), N);
}

template <int digit_bits, int L = residue_limbs>
struct lane_digit_layout {
  static constexpr int limbs = L;
  static constexpr int digits = lane_digits_for(L, digit_bits);
  static constexpr std::uint64_t mask = (std::uint64_t{1} << digit_bits) - 1;
  static constexpr int radix_bits = digits * digit_bits;
  static constexpr int radix_shift = radix_bits - 64 * L;
  static_assert(radix_shift >= 2 && radix_bits <= 64 * (L + 1));

  // The digits of v, low first.
  static std::array<std::uint64_t, digits> split(const wide_limbs<L>& v) {
    std::array<std::uint64_t, digits> d;
    for (int i = 0; i < digits; ++i) {
      const int bit = i * digit_bits;
      const int limb = bit / 64, offset = bit % 64;
      unsigned __int128 window = v[limb];
      if (limb + 1 <= L) window |= static_cast<unsigned __int128>(v[limb + 1]) << 64;
      d[i] = static_cast<std::uint64_t>(window >> offset) & mask;
    }
    return d;
  }

  // The number whose digits are d, each below 2^digit_bits.
  static wide_limbs<L> join(const std::array<std::uint64_t, digits>& d) {
    wide_limbs<L> v{};
    for (int i = 0; i < digits; ++i) {
      ASSERT(d[i] <= mask);
      const int bit = i * digit_bits;
      const int limb = bit / 64, offset = bit % 64;
      v[limb] |= d[i] << offset;
      if (offset + digit_bits > 64) v[limb + 1] |= d[i] >> (64 - offset);
    }
    return v;
  }

  // s for this n: the most whole digits below 2^n.
  static constexpr int shift_digits(std::uint32_t n) { return static_cast<int>(n) / digit_bits; }

  // How many digits K can have for this n and any k: K = k*2^r with
  // r = n - digit_bits*s, below both 2^(64 + r) and, since N < 2^(64L),
  // 2^(64L - digit_bits*s).
  static constexpr int k_digits(std::uint32_t n) {
    const int r = static_cast<int>(n) - shift_digits(n) * digit_bits;
    const int bits = std::min(64 + r, 64 * L - shift_digits(n) * digit_bits);
    return (bits + digit_bits - 1) / digit_bits;
  }

  // The max_digits digits of K = k*2^(n - digit_bits*s), low first, and
  // how many up to the highest nonzero one.
  template <std::size_t max_digits>
  static int split_k(std::array<std::uint64_t, max_digits>& digit, std::uint64_t k,
                     std::uint32_t n) {
    const int r = static_cast<int>(n) - shift_digits(n) * digit_bits;
    unsigned __int128 big = static_cast<unsigned __int128>(k) << r;
    int used = 0;
    for (std::size_t j = 0; j < max_digits; ++j) {
      digit[j] = static_cast<std::uint64_t>(big) & mask;
      if (digit[j] != 0) used = static_cast<int>(j) + 1;
      big >>= digit_bits;
    }
    ASSERT(big == 0);
    return used;
  }
};

}  // namespace sorvek
