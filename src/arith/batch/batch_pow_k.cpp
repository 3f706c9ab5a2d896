// batch_pow_k: r = t^k mod N in four lanes, each lane with its own odd k, by a
// fixed window of w bits read from the top down.
//
// The lanes share every squaring, so what the window saves is products:
// square-and-multiply over the bits takes bit_length(k) - 1 squarings and as
// many products, since every step multiplies in some lane; a window of w bits
// takes about bit_length(k) squarings and one product per w bits, plus a table
// of t^0..t^(2^w - 1) (the odd powers by products, the even ones by squarings,
// which are cheaper). Each lane picks its own table entry for its own digit
// with a gather. w is chosen per batch from the longest k (window_bits_for,
// pow_window.hpp). A window whose digit is 0 in every lane costs its squarings
// only; the lanes of a batch are near one another, so their high digits agree.
//
// Lanes of different length: a lane whose leading digits are 0 has not
// started; it takes its first nonzero digit's entry as is, and until then its
// squarings work on a placeholder that is discarded. A digit of 0 keeps the
// lane's value. Every value is a table entry or a kernel result, so the result
// is below 2N.
#include "arith/batch/batch_residue.hpp"
#include "arith/batch/pow_window.hpp"

#include "debug_assert.hpp"

#include <immintrin.h>

#include <bit>
#include <cstdint>

namespace sorvek {

namespace {

static_assert(sizeof(batch_residue) == sizeof(double) * batch_digits * batch_lanes,
              "table entries must lie a fixed number of doubles apart");

constexpr int entry_doubles = batch_digits * batch_lanes;

// r lane l = table[d_l] lane l.
[[gnu::target("avx2")]] void select_entries(batch_residue& r, const batch_residue* table,
                                            __m256i d) {
  const __m256i index = _mm256_add_epi64(_mm256_mul_epu32(d, _mm256_set1_epi64x(entry_doubles)),
                                         _mm256_setr_epi64x(0, 1, 2, 3));
  for (int i = 0; i < batch_digits; ++i) {
    _mm256_store_pd(r.digit[i], _mm256_i64gather_pd(table[0].digit[i], index, 8));
  }
}

// Each lane's w-bit digit at bit `bit` of its k.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i digits_at(__m256i k, int bit,
                                                                    __m256i digit_mask) {
  return _mm256_and_si256(_mm256_srl_epi64(k, _mm_cvtsi32_si128(bit)), digit_mask);
}

}  // namespace

[[gnu::target("avx2")]] void batch_pow_k(batch_residue& r, const batch_residue& t,
                                         const batch_modulus& m) {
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
  batch_residue table[1 << max_window_bits];
  table[0] = t;
  table[1] = t;
  if (size > 2) {
    batch_square(table[2], t, m);
    for (int e = 3; e < size; e += 2) batch_mul(table[e], table[e - 2], table[2], m);
    for (int e = 4; e < size; e += 2) batch_square(table[e], table[e / 2], m);
  }

  const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.k.data()));
  const __m256i digit_mask = _mm256_set1_epi64x(size - 1);
  const __m256i zero = _mm256_setzero_si256();

  int bit = (bits - 1) / w * w;
  __m256i d = digits_at(k, bit, digit_mask);
  batch_residue acc;
  select_entries(acc, table, d);
  __m256i started = _mm256_xor_si256(_mm256_cmpeq_epi64(d, zero), _mm256_set1_epi64x(-1));
  batch_residue entry, product;
  for (bit -= w; bit >= 0; bit -= w) {
    batch_square_repeatedly(acc, w, m);
    d = digits_at(k, bit, digit_mask);
    const __m256i nonzero = _mm256_xor_si256(_mm256_cmpeq_epi64(d, zero), _mm256_set1_epi64x(-1));
    if (_mm256_testz_si256(nonzero, nonzero)) continue;  // a 0 in every lane
    select_entries(entry, table, d);
    batch_mul(product, acc, entry, m);
    const __m256d take = _mm256_castsi256_pd(nonzero);
    const __m256d multiplied = _mm256_castsi256_pd(started);
    for (int i = 0; i < batch_digits; ++i) {
      const __m256d fresh = _mm256_blendv_pd(_mm256_load_pd(entry.digit[i]),
                                             _mm256_load_pd(product.digit[i]), multiplied);
      _mm256_store_pd(acc.digit[i], _mm256_blendv_pd(_mm256_load_pd(acc.digit[i]), fresh, take));
    }
    started = _mm256_or_si256(started, nonzero);
  }
  r = acc;
}

}  // namespace sorvek
