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
// a product by a general N. The 14 low columns end negated, which makes q
// and the carry cheaper (see rounded_carry_bias). After them, the columns
// 14 to 27 hold (a*b + Q*N)/2^714 < 4N^2/2^714 + N < 2N, which needs no
// final subtraction; their carries are propagated once, from the bottom up.
#include "arith/batch/batch_residue.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace sorvek {

namespace {

constexpr int columns = 2 * batch_digits;

constexpr double split_high = 0x1p103;
constexpr double split_low = 0x1.8p52;  // 3*2^51: the middle of the binade [2^52, 2^53)
constexpr double split_both = split_high + split_low;  // exact: a multiple of 2^51 below 2^104
// A whole number d < 2^52 becomes the double 2^52 + d by OR-ing in 2^52's
// pattern.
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

// The low columns are finished as u = -t mod 2^64, since that is what the
// reduction needs: q = -t mod 2^51 is u mod 2^51, and the carry t/2^51
// rounded up is 2^13 - floor(u/2^51) for 0 < t < 2^64. With the 2^13 moved
// into the start of the column receiving the carry, column c < 14 ends at
// u = floor(u_(c-1)/2^51) - sum and column 14 at sum - floor(u_13/2^51):
// one subtraction, one shift and one AND per low column, instead of
// negating t and rounding its carry up.
constexpr std::uint64_t rounded_carry_bias = std::uint64_t{1} << (64 - batch_digit_bits);

// Each column's starting value, as a vector per column for one load each.
template <op o, int s, int kd>
struct column_start_table {
  static constexpr std::array<std::uint64_t, columns> start = [] {
    std::array<std::uint64_t, columns> v = column_starts<o, s, kd>();
    for (int c = 1; c <= batch_digits; ++c) v[c] += rounded_carry_bias;
    return v;
  }();
  alignas(32) static constexpr auto lanes = [] {
    std::array<std::array<std::uint64_t, batch_lanes>, columns> v{};
    for (int c = 0; c < columns; ++c) v[c].fill(start[c]);
    return v;
  }();
};

// u*v = h*2^51 + l, u*v < 2^103: l into lo (column c), h into hi (column c+1);
// u is read from memory, v is in a register. Written as one asm block so
// that the compiler neither keeps the memory operands in registers from
// column to column (they are read where they are used, which costs a load,
// not a spill) nor regroups the integer sums (which held every high part
// live until the end of its column). ch and cb hold split_high and
// split_both in every lane.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void add_product(__m256i& lo, __m256i& hi,
                                                                        const __m256d& u,
                                                                        __m256d v, __m256d ch,
                                                                        __m256d cb) {
  __m256d h, l;
  asm("vmovapd %[ch], %[h]\n\t"
      "vfmadd231pd %[u], %[v], %[h]\n\t"  // h = u*v + split_high
      "vsubpd %[h], %[cb], %[l]\n\t"      // l = split_both - h
      "vfmadd231pd %[u], %[v], %[l]\n\t"  // l = u*v + l
      "vpaddq %[h], %[hi], %[hi]\n\t"
      "vpaddq %[l], %[lo], %[lo]"
      : [lo] "+x"(lo), [hi] "+x"(hi), [h] "=&x"(h), [l] "=&x"(l)
      : [u] "m"(u), [v] "x"(v), [ch] "x"(ch), [cb] "x"(cb));
}

// A digit vector read from memory here, and not merged with another read
// of it (which would keep it in a register, and spill it, in between).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d load_here(const double* p) {
  __m256d v;
  asm volatile("vmovapd %[p], %[v]" : [v] "=x"(v) : [p] "m"(*reinterpret_cast<const __m256d*>(p)));
  return v;
}

// Columns summed together: each digit a_i is loaded once per block and
// multiplied from its register by the digits of b that pair with it there,
// which saves a load per product against one column at a time. Larger
// blocks share a load among more products until their accumulators no
// longer fit in the 16 registers (bench/README.md). Must divide 28.
constexpr int block_columns = 4;
static_assert(columns % block_columns == 0);

// One Montgomery product of four lanes, in blocks of columns: every product
// whose low part lands in the block, the reduction's q_j*K_m among them, is
// formed while the block is summed, so only its columns and the next one are
// live and they stay in registers. With o == square, b is ignored and the
// cross products a_i*a_j (i < j) are formed once, as a_i*(2*a_j).
//
// r may be a or b: column c reads digits c-13 and up, while it writes digit
// c-14 of the result, a digit no later column reads.
template <op o, int s, int kd>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void mont_product(
    batch_residue& r, const batch_residue& a, const batch_residue& b, const __m256d* k_digit) {
  using starts = column_start_table<o, s, kd>;
  const auto* start = reinterpret_cast<const __m256i*>(starts::lanes.data());
  // Hidden from the optimiser, so that each start is one load rather than
  // a 64-bit immediate moved and broadcast.
  asm("" : "+r"(start));

  // The doubled digits of a square; for a product, b itself.
  alignas(32) double twice[o == op::square ? batch_digits : 1][batch_lanes];
  if constexpr (o == op::square) {
#pragma GCC unroll 14
    for (int i = 0; i < batch_digits; ++i) {
      const __m256d x = _mm256_load_pd(a.digit[i]);
      _mm256_store_pd(twice[i], _mm256_add_pd(x, x));
    }
  }
  const double(*y)[batch_lanes] = o == op::square ? twice : b.digit;

  // The reduction digits, as doubles, for the columns s and up.
  __m256d q_digit[batch_digits];

  const __m256d ch = _mm256_set1_pd(split_high);
  const __m256d cb = _mm256_set1_pd(split_both);
  const __m256d whole_c = _mm256_set1_pd(whole_offset);
  const __m256i whole_p = _mm256_set1_epi64x(static_cast<long long>(whole_pattern));
  const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(digit_mask));

  // Column c is summed in acc without the carry from column c-1, which
  // joins last (see rounded_carry_bias): the long dependency runs only
  // through the carries, one add and one shift per column, while the
  // products of the next columns go on.
  __m256i acc[block_columns + 1];
  acc[0] = _mm256_load_si256(start);
  __m256i carry = _mm256_setzero_si256();
#pragma GCC unroll 28
  for (int c0 = 0; c0 < columns; c0 += block_columns) {
#pragma GCC unroll 4
    for (int m = 1; m <= block_columns; ++m) {
      acc[m] = c0 + m < columns ? _mm256_load_si256(start + c0 + m) : _mm256_setzero_si256();
    }
#pragma GCC unroll 4
    for (int c = c0; c < c0 + block_columns; ++c) {
#pragma GCC unroll 3
      for (int j = 0; j < kd; ++j) {
        const int qi = c - s - j;
        if (qi >= 0 && qi < batch_digits) {
          add_product(acc[c - c0], acc[c - c0 + 1], q_digit[qi], k_digit[j], ch, cb);
        }
      }
    }
#pragma GCC unroll 14
    for (int i = 0; i < batch_digits; ++i) {
      // a_i meets b_j in column i+j; a square takes only j >= i.
      const int j_lo = std::max(o == op::square ? i : 0, c0 - i);
      const int j_hi = std::min(batch_digits - 1, c0 + block_columns - 1 - i);
      if (j_lo > j_hi) continue;
      const __m256d u = load_here(a.digit[i]);
#pragma GCC unroll 4
      for (int j = j_lo; j <= j_hi; ++j) {
        const bool diagonal = o == op::square && j == i;
        const auto& v = *reinterpret_cast<const __m256d*>(diagonal ? a.digit[i] : y[j]);
        add_product(acc[i + j - c0], acc[i + j - c0 + 1], v, u, ch, cb);
      }
    }

#pragma GCC unroll 4
    for (int c = c0; c < c0 + block_columns; ++c) {
      if (c < batch_digits) {
        // Column c is complete, as u = -t: its reduction digit
        // q = -t mod 2^51 clears it.
        const __m256i u = _mm256_sub_epi64(carry, acc[c - c0]);
        const __m256i q = _mm256_and_si256(u, mask);
        q_digit[c] = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(q, whole_p)), whole_c);
        carry = _mm256_srli_epi64(u, 51);
      } else {
        // Column c is complete and is digit c-14 of the result.
        const __m256i t = c == batch_digits ? _mm256_sub_epi64(acc[c - c0], carry)
                                            : _mm256_add_epi64(acc[c - c0], carry);
        carry = _mm256_srli_epi64(t, 51);
        const __m256i d = _mm256_and_si256(t, mask);
        _mm256_store_pd(r.digit[c - batch_digits],
                        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(d, whole_p)), whole_c));
      }
    }
    acc[0] = acc[block_columns];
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

// Calls fn with s and the digit count of K as compile-time constants. At
// s = 11, K >= 2^(640 - 561) always has two digits or more.
template <typename Fn>
void with_shape(const batch_modulus& m, Fn&& fn) {
  using std::integral_constant;
  if (m.s == 13) {
    fn(integral_constant<int, 13>{}, integral_constant<int, 1>{});
  } else if (m.s == 12 && m.k_digits == 1) {
    fn(integral_constant<int, 12>{}, integral_constant<int, 1>{});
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

}  // namespace sorvek
