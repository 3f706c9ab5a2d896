// The IFMA kernels, written once over a small set of lane operations O:
//   O::reg                     one 64-bit integer per lane (O::lanes of them)
//   zero, broadcast, load, store
//   madd_lo(acc, a, b)         acc + (a*b mod 2^52)    for a, b < 2^52
//   madd_hi(acc, a, b)         acc + floor(a*b / 2^52)
//   add, shr<bits>, shl<bits>, and_, andnot(a, b) = ~a & b
//   select(m, a, b)            a where the lane of m is nonzero, else b
// The renderings are the AVX-512 intrinsics (ifma_avx512.cpp, which defines
// SORVEK_IFMA_TARGET as its target attribute before including this file)
// and the plain C++ emulation (ifma_lanes_emulated.hpp); both give the same
// digits.
//
// Bound: the IFMA units, 2 per cycle: a squaring is 210 + 28*kd IFMA for 8
// lanes, about 15 to 18 cycles per candidate-squaring.
//
// The columns of a product and a square are in ifma_columns.hpp; here are
// the entry points over them: loads and stores, the choice among the five
// reduction shapes, chains and t^k.
#pragma once

#include "arith/batch/ifma_columns.hpp"
#include "arith/batch/ifma_residue.hpp"
#include "arith/batch/pow_window.hpp"

#include "debug_assert.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace sorvek::ifma_kernel {

template <class O>
using residue_t = ifma_residue<O::lanes>;
template <class O>
using modulus_t = ifma_modulus<O::lanes>;

template <class O, std::size_t n>
[[gnu::always_inline]] inline SORVEK_IFMA_TARGET void load_digits(typename O::reg (&x)[n],
                                                                  const std::uint64_t (*d)[O::lanes]) {
  for (std::size_t i = 0; i < n; ++i) x[i] = O::load(d[i]);
}

template <class O>
[[gnu::always_inline]] inline SORVEK_IFMA_TARGET void store_digits(
    residue_t<O>& r, const typename O::reg (&x)[ifma_digits]) {
  for (int i = 0; i < ifma_digits; ++i) O::store(r.digit[i], x[i]);
}

template <class O, int s, int kd>
SORVEK_IFMA_TARGET void square_t(residue_t<O>& r, const residue_t<O>& a, const modulus_t<O>& m) {
  typename O::reg x[ifma_digits], k[kd];
  load_digits<O>(x, a.digit);
  load_digits<O>(k, m.k_digit);
  square_digits<O, s, kd>(x, x, k);
  store_digits<O>(r, x);
}

template <class O, int s, int kd>
SORVEK_IFMA_TARGET void mul_t(residue_t<O>& r, const residue_t<O>& a, const residue_t<O>& b,
                              const modulus_t<O>& m) {
  typename O::reg x[ifma_digits], y[ifma_digits], k[kd];
  load_digits<O>(x, a.digit);
  load_digits<O>(y, b.digit);
  load_digits<O>(k, m.k_digit);
  mul_digits<O, s, kd>(x, x, y, k);
  store_digits<O>(r, x);
}

// The digits stay in registers from one squaring to the next.
template <class O, int s, int kd>
SORVEK_IFMA_TARGET void square_repeatedly_t(residue_t<O>& r, std::uint32_t count,
                                            const modulus_t<O>& m) {
  typename O::reg x[ifma_digits], k[kd];
  load_digits<O>(x, r.digit);
  load_digits<O>(k, m.k_digit);
  for (std::uint32_t i = 0; i < count; ++i) square_digits<O, s, kd>(x, x, k);
  store_digits<O>(r, x);
}

// The five shapes of the reduction: s and the digit count of K. At s = 11,
// K >= 2^(640 - 572) always has two digits or more.
enum class shape { s13_k1, s12_k1, s12_k2, s11_k2, s11_k3 };

template <int lanes>
shape shape_of(const ifma_modulus<lanes>& m) {
  ASSERT(m.s >= 11 && m.s <= 13 && m.k_digits >= 1 && m.k_digits <= ifma_max_k_digits);
  if (m.s == 13) return shape::s13_k1;
  if (m.s == 12) return m.k_digits == 1 ? shape::s12_k1 : shape::s12_k2;
  ASSERT(m.k_digits >= 2);
  return m.k_digits == 2 ? shape::s11_k2 : shape::s11_k3;
}

template <class O>
SORVEK_IFMA_TARGET void square(residue_t<O>& r, const residue_t<O>& a, const modulus_t<O>& m) {
  switch (shape_of(m)) {
    case shape::s13_k1: return square_t<O, 13, 1>(r, a, m);
    case shape::s12_k1: return square_t<O, 12, 1>(r, a, m);
    case shape::s12_k2: return square_t<O, 12, 2>(r, a, m);
    case shape::s11_k2: return square_t<O, 11, 2>(r, a, m);
    case shape::s11_k3: return square_t<O, 11, 3>(r, a, m);
  }
}

template <class O>
SORVEK_IFMA_TARGET void mul(residue_t<O>& r, const residue_t<O>& a, const residue_t<O>& b,
                            const modulus_t<O>& m) {
  switch (shape_of(m)) {
    case shape::s13_k1: return mul_t<O, 13, 1>(r, a, b, m);
    case shape::s12_k1: return mul_t<O, 12, 1>(r, a, b, m);
    case shape::s12_k2: return mul_t<O, 12, 2>(r, a, b, m);
    case shape::s11_k2: return mul_t<O, 11, 2>(r, a, b, m);
    case shape::s11_k3: return mul_t<O, 11, 3>(r, a, b, m);
  }
}

template <class O>
SORVEK_IFMA_TARGET void square_repeatedly(residue_t<O>& r, std::uint32_t count,
                                          const modulus_t<O>& m) {
  switch (shape_of(m)) {
    case shape::s13_k1: return square_repeatedly_t<O, 13, 1>(r, count, m);
    case shape::s12_k1: return square_repeatedly_t<O, 12, 1>(r, count, m);
    case shape::s12_k2: return square_repeatedly_t<O, 12, 2>(r, count, m);
    case shape::s11_k2: return square_repeatedly_t<O, 11, 2>(r, count, m);
    case shape::s11_k3: return square_repeatedly_t<O, 11, 3>(r, count, m);
  }
}

// t^k per lane by a fixed window of w bits read from the top down. The lanes
// share every squaring; each lane multiplies by its own table entry t^d for
// its own digit d. A product costs about two squarings here (it has twice the
// cross products, and it waits for the squarings before it and they for it),
// which sets the window (window_bits_for). A lane whose leading digits are 0
// has not started: it takes its first nonzero digit's entry as it is, and
// until then its squarings work on a placeholder that is discarded. A digit of
// 0 keeps the lane's value. Every value is a table entry or a kernel result,
// so the result is below 2N.
template <class O>
SORVEK_IFMA_TARGET void pow_k(residue_t<O>& r, const residue_t<O>& t, const modulus_t<O>& m) {
  constexpr int lanes = O::lanes;
  std::uint64_t any = 0;
  for (const std::uint64_t k : m.k) {
    ASSERT(k % 2 == 1);
    any |= k;
  }
  const int bits = std::bit_width(any);
  const int w = window_bits_for(bits);
  const int size = 1 << w;

  // table[e] = t^e for 1 <= e < size; table[0] is only a placeholder (t),
  // read where a digit is 0 and then discarded.
  residue_t<O> table[1 << max_window_bits];
  table[0] = t;
  table[1] = t;
  if (size > 2) {
    square<O>(table[2], t, m);
    for (int e = 3; e < size; e += 2) mul<O>(table[e], table[e - 2], table[2], m);
    for (int e = 4; e < size; e += 2) square<O>(table[e], table[e / 2], m);
  }

  // Each lane's w-bit digit at bit `bit` of its k, and its table entry.
  std::uint64_t d[lanes];
  const auto digits_at = [&](int bit) {
    bool any_nonzero = false;
    for (int l = 0; l < lanes; ++l) {
      d[l] = (m.k[l] >> bit) & static_cast<std::uint64_t>(size - 1);
      any_nonzero = any_nonzero || d[l] != 0;
    }
    return any_nonzero;
  };
  const auto select_entries = [&](residue_t<O>& e) {
    for (int i = 0; i < ifma_digits; ++i) {
      for (int l = 0; l < lanes; ++l) e.digit[i][l] = table[d[l]].digit[i][l];
    }
  };

  int bit = (bits - 1) / w * w;
  digits_at(bit);
  residue_t<O> acc;
  select_entries(acc);
  alignas(64) std::uint64_t started[lanes], take[lanes];
  for (int l = 0; l < lanes; ++l) started[l] = d[l] != 0 ? ~std::uint64_t{0} : 0;
  residue_t<O> entry, product;
  for (bit -= w; bit >= 0; bit -= w) {
    square_repeatedly<O>(acc, static_cast<std::uint32_t>(w), m);
    if (!digits_at(bit)) continue;  // a 0 in every lane
    select_entries(entry);
    mul<O>(product, acc, entry, m);
    for (int l = 0; l < lanes; ++l) take[l] = d[l] != 0 ? ~std::uint64_t{0} : 0;
    const typename O::reg take_r = O::load(take), started_r = O::load(started);
    for (int i = 0; i < ifma_digits; ++i) {
      const typename O::reg fresh =
          O::select(started_r, O::load(product.digit[i]), O::load(entry.digit[i]));
      O::store(acc.digit[i], O::select(take_r, fresh, O::load(acc.digit[i])));
    }
    for (int l = 0; l < lanes; ++l) started[l] |= take[l];
  }
  r = acc;
}

}  // namespace sorvek::ifma_kernel

// The public kernels of one rendering and width, defined over its lane
// operations; used once per rendering and width, beside the operations.
#define SORVEK_IFMA_DEFINE_KERNELS(ops, width, lane_ops)                                      \
  template <>                                                                                 \
  void ifma_square<ops, width>(ifma_residue<width> & r, const ifma_residue<width>& a,         \
                               const ifma_modulus<width>& m) {                                \
    ifma_kernel::square<lane_ops>(r, a, m);                                                   \
  }                                                                                           \
  template <>                                                                                 \
  void ifma_mul<ops, width>(ifma_residue<width> & r, const ifma_residue<width>& a,            \
                            const ifma_residue<width>& b, const ifma_modulus<width>& m) {     \
    ifma_kernel::mul<lane_ops>(r, a, b, m);                                                   \
  }                                                                                           \
  template <>                                                                                 \
  void ifma_square_repeatedly<ops, width>(ifma_residue<width> & r, std::uint32_t count,       \
                                          const ifma_modulus<width>& m) {                     \
    ifma_kernel::square_repeatedly<lane_ops>(r, count, m);                                    \
  }                                                                                           \
  template <>                                                                                 \
  void ifma_pow_k<ops, width>(ifma_residue<width> & r, const ifma_residue<width>& t,          \
                              const ifma_modulus<width>& m) {                                 \
    ifma_kernel::pow_k<lane_ops>(r, t, m);                                                    \
  }
