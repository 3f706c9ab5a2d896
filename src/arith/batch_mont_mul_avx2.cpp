// The batch kernels: r = a*b*2^-714 mod N in four lanes, with AVX2 and FMA.
//
// Exact digit products. For digits u, v (u*v < 2^103) two FMAs split the
// product into u*v = h*2^51 + l:
//   hi = fma(u, v, 2^103)            = 2^103 + h*2^51, rounded
//   lo = fma(u, v, (2^103 + 3*2^51) - hi) = 3*2^51 + l, exact
// hi lies in [2^103, 2^104), where the spacing of doubles is 2^51, so its
// mantissa field is h; lo lies in (2^52, 2^53), spacing 1, so its mantissa
// field minus that of 3*2^51 is l. The subtraction is exact (both terms are
// multiples of 2^51 with a representable difference), and so is the second
// FMA. Whatever the rounding mode, h is u*v/2^51 rounded one way or the
// other, so |l| < 2^51 and both fields hold the parts exactly: the kernels
// never set the rounding mode and are right under any of them. The bit
// patterns of hi and lo are then added as 64-bit integers into per-column
// accumulators; each accumulator starts at minus the patterns' constant parts
// for the number of terms it will receive, so it ends at the true column sum.
//
// Columns are kept positive. The low digit l may be negative, and AVX2 has
// no 64-bit arithmetic shift, so every column also starts at 2^57 and every
// column above 0 at -2^6, which the carry 2^57/2^51 of the column below
// cancels: the represented value is unchanged, each column stays in
// (2^56, 3*2^56), and a logical shift gives its carry.
//
// Montgomery reduction by columns. N = 1 + K*2^(51*s) with s >= 11, so
// N = 1 mod 2^51 and the reduction digit of column i is q = -t_i mod 2^51;
// adding q*N adds q to column i (clearing it, carry (t_i + q)/2^51) and
// q*K to columns i+s and up: one to three digit products per column, never
// a product by a general N. After the 14 low columns, the columns 14 to 27
// hold (a*b + Q*N)/2^714 < 4N^2/2^714 + N < 2N, which needs no final
// subtraction; their carries are propagated once, from the bottom up.
#include "arith/batch_residue.hpp"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

namespace sorvek {

namespace {

constexpr int columns = 2 * batch_digits;

constexpr double split_high = 0x1p103;
constexpr double split_low = 0x1.8p52;  // 3*2^51: the middle of the binade [2^52, 2^53)
constexpr double split_both = split_high + split_low;  // exact: a multiple of 2^51 below 2^104
// A whole number d < 2^52 becomes the double 2^52 + d by OR-ing in 2^52's pattern.
constexpr double whole_offset = 0x1p52;

constexpr std::uint64_t high_pattern = std::bit_cast<std::uint64_t>(split_high);
constexpr std::uint64_t low_pattern = std::bit_cast<std::uint64_t>(split_low);
constexpr std::uint64_t whole_pattern = std::bit_cast<std::uint64_t>(whole_offset);
constexpr std::uint64_t digit_mask = (std::uint64_t{1} << batch_digit_bits) - 1;
constexpr std::uint64_t column_bias = std::uint64_t{1} << 57;
constexpr std::uint64_t carry_bias = column_bias >> batch_digit_bits;

enum class op { square, mul };

// How many high parts (and low parts) each column receives; column 28 must
// receive none, since the result is below 2^714.
struct column_counts {
  std::array<std::uint64_t, columns + 1> high{}, low{};
};

template <op o, int s, int kd>
constexpr column_counts count_terms() {
  column_counts n;
  auto& [high, low] = n;
  for (int i = 0; i < batch_digits; ++i) {
    for (int j = o == op::square ? i : 0; j < batch_digits; ++j) {
      ++low[i + j];
      ++high[i + j + 1];
    }
  }
  for (int i = 0; i < batch_digits; ++i) {
    for (int j = 0; j < kd; ++j) {
      ++low[i + s + j];
      ++high[i + s + j + 1];
    }
  }
  return n;
}

// Each column's starting value: the bias, minus the constant parts of the
// high and low patterns that the column will receive, modulo 2^64.
template <op o, int s, int kd>
constexpr std::array<std::uint64_t, columns> column_starts() {
  constexpr column_counts n = count_terms<o, s, kd>();
  static_assert(n.high[columns] == 0, "a product lands above the top column");
  std::array<std::uint64_t, columns> start{};
  for (int c = 0; c < columns; ++c) {
    start[c] = (c == 0 ? column_bias : column_bias - carry_bias) - n.high[c] * high_pattern -
               n.low[c] * low_pattern;
  }
  return start;
}

// u*v = h*2^51 + l, u*v < 2^103: h into column c+1, l into column c.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void add_product(__m256i* acc, __m256d u,
                                                                        __m256d v, int c) {
  const __m256d hi = _mm256_fmadd_pd(u, v, _mm256_set1_pd(split_high));
  const __m256d lo = _mm256_fmadd_pd(u, v, _mm256_sub_pd(_mm256_set1_pd(split_both), hi));
  acc[c + 1] = _mm256_add_epi64(acc[c + 1], _mm256_castpd_si256(hi));
  acc[c] = _mm256_add_epi64(acc[c], _mm256_castpd_si256(lo));
}

// One Montgomery product of four lanes. With o == square, b is ignored and
// the cross products a_i*a_j (i < j) are formed once, as a_i*(2*a_j).
// Every input digit is read before the first output digit is written, so r
// may be a or b.
template <op o, int s, int kd>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void mont_product(
    batch_residue& r, const batch_residue& a, const batch_residue& b, const __m256d* k_digit) {
  static constexpr std::array<std::uint64_t, columns> start = column_starts<o, s, kd>();
  __m256i acc[columns];
#pragma GCC unroll 28
  for (int c = 0; c < columns; ++c) acc[c] = _mm256_set1_epi64x(static_cast<long long>(start[c]));

  __m256d x[batch_digits], y[batch_digits];
#pragma GCC unroll 14
  for (int i = 0; i < batch_digits; ++i) {
    x[i] = _mm256_load_pd(a.digit[i]);
    y[i] = o == op::square ? _mm256_add_pd(x[i], x[i]) : _mm256_load_pd(b.digit[i]);
  }

  const __m256d whole_c = _mm256_set1_pd(whole_offset);
  const __m256i whole_p = _mm256_set1_epi64x(static_cast<long long>(whole_pattern));
  const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(digit_mask));

#pragma GCC unroll 28
  for (int c = 0; c < columns; ++c) {
    const int i_lo = c < batch_digits ? 0 : c - (batch_digits - 1);
    if constexpr (o == op::square) {
#pragma GCC unroll 14
      for (int i = i_lo; 2 * i <= c; ++i) add_product(acc, x[i], 2 * i == c ? x[i] : y[c - i], c);
    } else {
      const int i_hi = c < batch_digits ? c : batch_digits - 1;
#pragma GCC unroll 14
      for (int i = i_lo; i <= i_hi; ++i) add_product(acc, x[i], y[c - i], c);
    }

    const __m256i t = acc[c];
    if (c < batch_digits) {
      // Column c is complete: its reduction digit clears it.
      const __m256i q = _mm256_and_si256(_mm256_sub_epi64(_mm256_setzero_si256(), t), mask);
      acc[c + 1] = _mm256_add_epi64(acc[c + 1], _mm256_srli_epi64(_mm256_add_epi64(t, q), 51));
      const __m256d qd = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(q, whole_p)), whole_c);
#pragma GCC unroll 3
      for (int j = 0; j < kd; ++j) add_product(acc, qd, k_digit[j], c + s + j);
    } else {
      // Column c is complete and is digit c-14 of the result.
      if (c + 1 < columns) acc[c + 1] = _mm256_add_epi64(acc[c + 1], _mm256_srli_epi64(t, 51));
      const __m256i d = _mm256_and_si256(t, mask);
      _mm256_store_pd(r.digit[c - batch_digits],
                      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(d, whole_p)), whole_c));
    }
  }
}

template <int kd>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void load_k(__m256d* k_digit,
                                                                   const batch_modulus& m) {
  for (int j = 0; j < kd; ++j) k_digit[j] = _mm256_load_pd(m.k_digit[j]);
}

template <int s, int kd>
[[gnu::target("avx2,fma")]] void square_t(batch_residue& r, const batch_residue& a,
                                          const batch_modulus& m) {
  __m256d k_digit[kd];
  load_k<kd>(k_digit, m);
  mont_product<op::square, s, kd>(r, a, a, k_digit);
}

template <int s, int kd>
[[gnu::target("avx2,fma")]] void mul_t(batch_residue& r, const batch_residue& a,
                                       const batch_residue& b, const batch_modulus& m) {
  __m256d k_digit[kd];
  load_k<kd>(k_digit, m);
  mont_product<op::mul, s, kd>(r, a, b, k_digit);
}

template <int s, int kd>
[[gnu::target("avx2,fma")]] void square_repeatedly_t(batch_residue& r, std::uint32_t count,
                                                     const batch_modulus& m) {
  __m256d k_digit[kd];
  load_k<kd>(k_digit, m);
  for (std::uint32_t i = 0; i < count; ++i) mont_product<op::square, s, kd>(r, r, r, k_digit);
}

template <int s, int kd>
[[gnu::target("avx2,fma")]] void pow_k_t(batch_residue& r, const batch_residue& t,
                                         const batch_modulus& m) {
  __m256d k_digit[kd];
  load_k<kd>(k_digit, m);
  batch_residue power = t;
  batch_residue acc = t;
  batch_residue product;
  // Bit 0 of every k is 1, so each accumulator starts at t.
  __m256i e = _mm256_srli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.k.data())), 1);
  const __m256i one = _mm256_set1_epi64x(1);
  while (!_mm256_testz_si256(e, e)) {
    mont_product<op::square, s, kd>(power, power, power, k_digit);
    mont_product<op::mul, s, kd>(product, acc, power, k_digit);
    const __m256d take = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(e, one), one));
    for (int i = 0; i < batch_digits; ++i) {
      _mm256_store_pd(acc.digit[i], _mm256_blendv_pd(_mm256_load_pd(acc.digit[i]),
                                                     _mm256_load_pd(product.digit[i]), take));
    }
    e = _mm256_srli_epi64(e, 1);
  }
  r = acc;
}

// Calls fn with s and the digit count of K as compile-time constants.
template <typename Fn>
void with_shape(const batch_modulus& m, Fn&& fn) {
  using std::integral_constant;
  if (m.s == 13) {
    fn(integral_constant<int, 13>{}, integral_constant<int, 1>{});
  } else if (m.s == 12) {
    fn(integral_constant<int, 12>{}, integral_constant<int, 2>{});
  } else if (m.k_digits == 2) {
    fn(integral_constant<int, 11>{}, integral_constant<int, 2>{});
  } else {
    fn(integral_constant<int, 11>{}, integral_constant<int, 3>{});
  }
}

}  // namespace

void batch_square(batch_residue& r, const batch_residue& a, const batch_modulus& m) {
  with_shape(m, [&](auto s, auto kd) { square_t<s(), kd()>(r, a, m); });
}

void batch_mul(batch_residue& r, const batch_residue& a, const batch_residue& b,
               const batch_modulus& m) {
  with_shape(m, [&](auto s, auto kd) { mul_t<s(), kd()>(r, a, b, m); });
}

void batch_square_repeatedly(batch_residue& r, std::uint32_t count, const batch_modulus& m) {
  with_shape(m, [&](auto s, auto kd) { square_repeatedly_t<s(), kd()>(r, count, m); });
}

void batch_pow_k(batch_residue& r, const batch_residue& t, const batch_modulus& m) {
  with_shape(m, [&](auto s, auto kd) { pow_k_t<s(), kd()>(r, t, m); });
}

}  // namespace sorvek
