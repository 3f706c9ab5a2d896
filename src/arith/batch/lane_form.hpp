// The digit form of both vector engines for moduli of L limbs: per lane, a
// value below R' = 2^(D*digit_bits) as D digits of digit_bits bits
// (lane_digit_layout; D = 14 for sorvek's L = 11), held in T (a double for
// 51-bit digits, a uint64 for 52-bit ones), digit i weighing
// 2^(digit_bits*i). The form of v is any value congruent to v*R' mod N and
// below 2N; R' > 4N, so a kernel's product of two such values is again
// below 2N with no final subtraction.
//
// The rest of the program holds residues fully reduced at R = 2^(64L)
// (residue704 and mont_mul at L = 11, the band arithmetic elsewhere).
// to_form and from_form translate (lane_digits.hpp), so that every value
// handed out is the exact limbs the scalar product would give and equality
// still means what it meant.
//
// All lanes of a group share n; k may differ from lane to lane.
#pragma once

#include "arith/band/band.hpp"
#include "arith/band/modulus.hpp"
#include "arith/batch/lane_digits.hpp"
#include "arith/residue704.hpp"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "debug_assert.hpp"

namespace sorvek {

// At most three digits of K = k*2^(n - digit_bits*s) (lane_digit_layout).
inline constexpr int lane_max_k_digits = 3;

// digit[i][l] is digit i of lane l, a whole number below 2^digit_bits.
template <class T, int lanes, int D = lane_digit_count>
struct alignas(64) lane_residue {
  static constexpr int digits = D;
  T digit[D][lanes];
};

// A reduction shape: the digit shift s of K and its digit count kd. Each
// is a kernel of its own.
struct lane_reduction_shape {
  int s, kd;
};

// Every shape that the moduli of band L take with digits of digit_bits
// bits, s ascending, then kd: for each n of the band with s >= 1 (N = 1
// mod 2^digit_bits), the digit counts of K from its least k to its
// greatest. For L = 11 and either engine: (11, 2), (11, 3), (12, 1),
// (12, 2), (13, 1).
template <int digit_bits, int L>
struct lane_reduction_shapes {
  static constexpr int most = 16;
  lane_reduction_shape shape[most];
  int count;
};

template <int digit_bits, int L>
constexpr lane_reduction_shapes<digit_bits, L> reduction_shapes_of_band() {
  using layout = lane_digit_layout<digit_bits, L>;
  bool seen[2 * L + 2][lane_max_k_digits + 1] = {};
  const std::uint32_t first_n = std::max<std::uint32_t>(band::least_n(L), digit_bits);
  for (std::uint32_t n = first_n; n <= band::greatest_n(L); ++n) {
    const int s = layout::shift_digits(n);
    const int r = static_cast<int>(n) - s * digit_bits;
    // K's bit lengths: those of least_k and greatest_k shifted by r.
    const int least_bits = std::bit_width(band::least_k(L, n)) + r;
    const int greatest_bits = std::bit_width(band::greatest_k(L, n)) + r;
    for (int kd = (least_bits + digit_bits - 1) / digit_bits;
         kd <= (greatest_bits + digit_bits - 1) / digit_bits; ++kd) {
      seen[s][kd] = true;
    }
  }
  lane_reduction_shapes<digit_bits, L> shapes{};
  for (int s = 0; s < 2 * L + 2; ++s) {
    for (int kd = 1; kd <= lane_max_k_digits; ++kd) {
      if (seen[s][kd]) shapes.shape[shapes.count++] = {s, kd};
    }
  }
  return shapes;
}

// The least n of band L that the engines take: N = 1 mod 2^digit_bits
// needs n >= digit_bits, which only band 2 lacks, for n below it.
template <int digit_bits, int L>
constexpr std::uint32_t least_lane_n = std::max<std::uint32_t>(band::least_n(L), digit_bits);

// The moduli of a group. N = 1 + K*2^(digit_bits*s), s the most whole
// digits below 2^n and K = k*2^(n - digit_bits*s). N = 1 mod 2^digit_bits,
// so the reduction digit of a Montgomery step is minus the low column and
// only the products by K's digits enter the reduction. k_digits is what the
// group's largest K needs, 1 to layout::k_digits(n); the kernels skip
// products by digits that are 0 in every lane, which changes no column sum.
// s is the same in every lane because n is.
template <class T, int lanes, int L = residue_limbs>
struct lane_modulus {
  std::uint32_t n;
  int s;         // N - 1 = K*2^(digit_bits*s)
  int k_digits;  // digits of the largest K of the group
  std::array<std::uint64_t, lanes> k;
  std::array<std::array<mp_limb_t, L>, lanes> N;
  alignas(64) T k_digit[lane_max_k_digits][lanes];
};

template <class T, int bits, int width, int L = residue_limbs>
struct lane_form {
  static constexpr int lanes = width;
  static constexpr int digit_bits = bits;
  static constexpr int limbs = L;
  using digit_type = T;
  using layout = lane_digit_layout<digit_bits, L>;
  static constexpr int digits = layout::digits;
  using limbs_type = std::array<mp_limb_t, L>;
  using residue = lane_residue<T, lanes, digits>;
  using modulus = lane_modulus<T, lanes, L>;
  static constexpr int radix_bits = layout::radix_bits;
  static constexpr lane_reduction_shapes<bits, L> shapes = reduction_shapes_of_band<bits, L>();
  static constexpr std::uint32_t least_n = least_lane_n<bits, L>;

  // The moduli k[0..count-1]*2^n+1 of band L, n >= least_n,
  // 1 <= count <= lanes, k odd. Lanes from count on repeat lane 0, so that
  // a partly filled group computes something valid there; their results
  // are to be ignored.
  static modulus make_modulus(const std::uint64_t* k, int count, std::uint32_t n) {
    ASSERT(n >= least_n && n <= band::greatest_n(L));
    ASSERT(count >= 1 && count <= lanes);
    modulus m{};
    m.n = n;
    m.s = layout::shift_digits(n);
    m.k_digits = 1;
    for (int lane = 0; lane < lanes; ++lane) {
      const std::uint64_t kl = k[lane < count ? lane : 0];
      ASSERT(kl % 2 == 1);
      m.k[lane] = kl;
      m.N[lane] = band::make_modulus<L>(kl, n);
      std::array<std::uint64_t, lane_max_k_digits> d;
      m.k_digits = std::max(m.k_digits, layout::split_k(d, kl, n));
      for (int j = 0; j < lane_max_k_digits; ++j) m.k_digit[j][lane] = static_cast<T>(d[j]);
    }
    ASSERT(m.k_digits <= layout::k_digits(n));
    return m;
  }

  // Lane `lane` of r = numerator*2^(radix_bits - 64L) mod N, fully
  // reduced: for the numerator v*R of a base power (nn = 2L) that is
  // v*R' mod N, the form of v; for a residue x = v*R mod N (nn = L) it is
  // again the form of v (into_radix).
  static void to_form(residue& r, int lane, const mp_limb_t* numerator, mp_size_t nn,
                      const limbs_type& N) {
    const auto d = layout::split(into_radix<L>(numerator, nn, N, layout::radix_shift));
    for (int i = 0; i < digits; ++i) r.digit[i][lane] = static_cast<T>(d[i]);
  }

  // to_form of lanes 0 to count-1 at once, lane l from numerators[l], and
  // lane 0's value in the lanes from count on, which repeat its modulus:
  // in the small bands their divisions by k go side by side
  // (mul_2exp_mod_form_lanes). numerators has an entry for every lane.
  static void to_form_lanes(residue& r, const mp_limb_t* const* numerators, mp_size_t nn,
                            const modulus& m, int count = lanes) {
    ASSERT(count >= 1 && count <= lanes);
    std::array<limbs_type, lanes> x;
    mul_2exp_mod_form_lanes<L, lanes>(x.data(), numerators, nn,
                                      static_cast<unsigned>(layout::radix_shift), m.k.data(), m.n,
                                      m.N.data(), count);
    for (int lane = 0; lane < lanes; ++lane) {
      wide_limbs<L> wide{};
      const limbs_type& v = x[lane < count ? lane : 0];
      std::copy(v.begin(), v.end(), wide.begin());
      const auto d = layout::split(wide);
      for (int i = 0; i < digits; ++i) r.digit[i][lane] = static_cast<T>(d[i]);
    }
  }

  // x = a[lane]*2^-(radix_bits - 64L) mod N, fully reduced below N: the
  // form of v turned back into the Montgomery form v*R mod N, the very
  // limbs that the scalar product would give. a[lane] must be below 2N.
  static void from_form(limbs_type& x, const residue& a, int lane, const limbs_type& N) {
    std::array<std::uint64_t, digits> d;
    for (int i = 0; i < digits; ++i) {
      d[i] = static_cast<std::uint64_t>(a.digit[i][lane]);
      ASSERT(static_cast<T>(d[i]) == a.digit[i][lane] && d[i] <= layout::mask);
    }
    out_of_radix<L>(x, layout::join(d), N, layout::radix_shift);
  }
};

}  // namespace sorvek
