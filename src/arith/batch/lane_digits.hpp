// The digit layout under both engines' forms (lane_form.hpp): residues as
// 14 digits of `digit_bits` bits (51 in the FMA engine's doubles, 52 in the
// IFMA engine's integers), a radix 2^(14*digit_bits) a few bits above the
// program's 2^704, and moduli N = 1 + K*2^(digit_bits*s) whose
// K = k*2^(n - digit_bits*s) has one to three digits.
//
// A batch form of v is congruent to v*2^radix mod N and below 2N. The two
// radices differ from 2^704 by 2^shift (shift = radix - 704), so
//   in:  numerator*2^shift mod N (the numerator already carries 2^704,
//        as a base power or a residue704 does);
//   out: a*2^-shift mod N,
// both by N's form k*2^n+1 rather than a division by N (form_reduce.hpp).
// Both run once per value brought in or handed out, never inside a chain.
#pragma once

#include "arith/residue704.hpp"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "debug_assert.hpp"

namespace sorvek {

inline constexpr int lane_digit_count = 14;

// Limbs of a number below a batch radix (one more limb than a residue704).
using wide_limbs = std::array<mp_limb_t, residue_limbs + 1>;

// numerator*2^shift mod N, fully reduced, for nn = residue_limbs to
// numerator_limbs limbs of numerator and N of exactly residue_limbs limbs.
wide_limbs into_radix(const mp_limb_t* numerator, mp_size_t nn, const residue704& N, int shift);

// x = v*2^-shift mod N, fully reduced, for v < 2N.
void out_of_radix(residue704& x, wide_limbs v, const residue704& N, int shift);

template <int digit_bits>
struct lane_digit_layout {
  static constexpr std::uint64_t mask = (std::uint64_t{1} << digit_bits) - 1;
  static constexpr int radix_bits = lane_digit_count * digit_bits;
  static constexpr int radix_shift = radix_bits - 64 * residue_limbs;
  static_assert(radix_shift > 0 && radix_bits <= 64 * (residue_limbs + 1));

  // The digits of v, low first.
  static std::array<std::uint64_t, lane_digit_count> split(const wide_limbs& v) {
    std::array<std::uint64_t, lane_digit_count> d;
    for (int i = 0; i < lane_digit_count; ++i) {
      const int bit = i * digit_bits;
      const int limb = bit / 64, offset = bit % 64;
      unsigned __int128 window = v[limb];
      if (limb + 1 <= residue_limbs) window |= static_cast<unsigned __int128>(v[limb + 1]) << 64;
      d[i] = static_cast<std::uint64_t>(window >> offset) & mask;
    }
    return d;
  }

  // The number whose digits are d, each below 2^digit_bits.
  static wide_limbs join(const std::array<std::uint64_t, lane_digit_count>& d) {
    wide_limbs v{};
    for (int i = 0; i < lane_digit_count; ++i) {
      ASSERT(d[i] <= mask);
      const int bit = i * digit_bits;
      const int limb = bit / 64, offset = bit % 64;
      v[limb] |= d[i] << offset;
      if (offset + digit_bits > 64) v[limb + 1] |= d[i] >> (64 - offset);
    }
    return v;
  }

  // s for this n: the most whole digits below 2^n.
  static int shift_digits(std::uint32_t n) { return static_cast<int>(n) / digit_bits; }

  // How many digits K can have for this n and any k: K = k*2^r with
  // r = n - digit_bits*s, below both 2^(64 + r) and, since k < 2^(704 - n),
  // 2^(704 - digit_bits*s).
  static int k_digits(std::uint32_t n) {
    const int r = static_cast<int>(n) - shift_digits(n) * digit_bits;
    const int bits =
        std::min(64 + r, static_cast<int>(band_high_bits) - shift_digits(n) * digit_bits);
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
