// The digit form of both vector engines: per lane, a value below
// R' = 2^(14*digit_bits) as 14 digits of digit_bits bits, held in T (a
// double for 51-bit digits, a uint64 for 52-bit ones), digit i weighing
// 2^(digit_bits*i). The form of v is any value congruent to v*R' mod N and
// below 2N; R' > 4N, so a kernel's product of two such values is again
// below 2N with no final subtraction.
//
// The rest of the program holds residues fully reduced at R = 2^704
// (residue704, mont_mul). to_form and from_form translate (lane_digits.hpp),
// so that every value handed out is the exact limbs mont_mul would give and
// equality still means what it meant.
//
// All lanes of a group share n; k may differ from lane to lane.
#pragma once

#include "arith/batch/lane_digits.hpp"
#include "arith/modulus.hpp"
#include "arith/residue704.hpp"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "debug_assert.hpp"

namespace sorvek {

// At most three digits of K = k*2^(n - digit_bits*s) (lane_digit_layout).
inline constexpr int lane_max_k_digits = 3;

// digit[i][l] is digit i of lane l, a whole number below 2^digit_bits.
template <class T, int lanes>
struct alignas(64) lane_residue {
  T digit[lane_digit_count][lanes];
};

// The moduli of a group. N = 1 + K*2^(digit_bits*s), s the most whole
// digits below 2^n and K = k*2^(n - digit_bits*s). N = 1 mod 2^digit_bits,
// so the reduction digit of a Montgomery step is minus the low column and
// only the products by K's digits enter the reduction. k_digits is what the
// group's largest K needs, 1 to layout::k_digits(n); the kernels skip
// products by digits that are 0 in every lane, which changes no column sum.
// s is the same in every lane because n is.
template <class T, int lanes>
struct lane_modulus {
  std::uint32_t n;
  int s;         // N - 1 = K*2^(digit_bits*s)
  int k_digits;  // digits of the largest K of the group
  std::array<std::uint64_t, lanes> k;
  std::array<residue704, lanes> N;
  alignas(64) T k_digit[lane_max_k_digits][lanes];
};

template <class T, int bits, int width>
struct lane_form {
  static constexpr int lanes = width;
  static constexpr int digit_bits = bits;
  using digit_type = T;
  using layout = lane_digit_layout<digit_bits>;
  using residue = lane_residue<T, lanes>;
  using modulus = lane_modulus<T, lanes>;
  static constexpr int radix_bits = layout::radix_bits;

  // The moduli k[0..count-1]*2^n+1, least_n <= n <= greatest_n,
  // 1 <= count <= lanes, k odd. Lanes from count on repeat lane 0, so that
  // a partly filled group computes something valid there; their results
  // are to be ignored.
  static modulus make_modulus(const std::uint64_t* k, int count, std::uint32_t n) {
    ASSERT(n >= least_n && n <= greatest_n);
    ASSERT(count >= 1 && count <= lanes);
    modulus m{};
    m.n = n;
    m.s = layout::shift_digits(n);
    m.k_digits = 1;
    for (int lane = 0; lane < lanes; ++lane) {
      const std::uint64_t kl = k[lane < count ? lane : 0];
      ASSERT(kl % 2 == 1);
      m.k[lane] = kl;
      m.N[lane] = sorvek::make_modulus(kl, n);
      std::array<std::uint64_t, lane_max_k_digits> d;
      m.k_digits = std::max(m.k_digits, layout::split_k(d, kl, n));
      for (int j = 0; j < lane_max_k_digits; ++j) m.k_digit[j][lane] = static_cast<T>(d[j]);
    }
    ASSERT(m.k_digits <= layout::k_digits(n));
    return m;
  }

  // Lane `lane` of r = numerator*2^(radix_bits - 704) mod N, fully
  // reduced: for the numerator v*2^704 of a base power (nn = 22) that is
  // v*R' mod N, the form of v; for a residue704 x = v*2^704 mod N
  // (nn = 11) it is again the form of v. By N's form, no division by N.
  static void to_form(residue& r, int lane, const mp_limb_t* numerator, mp_size_t nn,
                      const residue704& N) {
    const auto d = layout::split(into_radix(numerator, nn, N, layout::radix_shift));
    for (int i = 0; i < lane_digit_count; ++i) r.digit[i][lane] = static_cast<T>(d[i]);
  }

  // x = a[lane]*2^-(radix_bits - 704) mod N, fully reduced below N: the
  // form of v turned back into the residue704 Montgomery form v*2^704 mod N,
  // the very limbs that mont_mul would give. a[lane] must be below 2N.
  static void from_form(residue704& x, const residue& a, int lane, const residue704& N) {
    std::array<std::uint64_t, lane_digit_count> d;
    for (int i = 0; i < lane_digit_count; ++i) {
      d[i] = static_cast<std::uint64_t>(a.digit[i][lane]);
      ASSERT(static_cast<T>(d[i]) == a.digit[i][lane] && d[i] <= layout::mask);
    }
    out_of_radix(x, layout::join(d), N, layout::radix_shift);
  }
};

}  // namespace sorvek
