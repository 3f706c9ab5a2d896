// deep_first_multiples_avx512: the lane setup of deep_setup_lanes.hpp over
// zmm registers, 8 primes each. Every function carries the target
// attribute; nothing needs -march. Bound by the two multiply-add units:
// about 2q+8 of them per 8 primes for n = 52q + s (q = 12 at n = 640).
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers build "undefined" vectors from a self-
// initialised variable, which its uninitialised-use warnings then report.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

// Before the kernel's header, which gives its template the attribute.
#define SORVEK_DEEP_TARGET __attribute__((target("avx512f,avx512ifma")))

#include "sieve/deep_setup.hpp"

namespace sorvek {

namespace {

// Performs the lane arithmetic of deep_first_multiples_group on zmm registers, one prime per
// 64-bit lane. A reg carries no type of its own: the same bits serve as integers or as doubles,
// and the operation chosen decides which. Nothing here holds state, so the template alone sets the
// order of calls.
struct zmm_deep_lanes {
  static constexpr int lanes = 8;
  using reg = __m512i;

  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg broadcast(std::uint64_t x) {
    return _mm512_set1_epi64(static_cast<long long>(x));
  }
  // Unaligned, since the primes and results are plain uint64_t arrays with no 64-byte alignment
  // promised.
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg load(const std::uint64_t* p) {
    return _mm512_loadu_si512(p);
  }
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET void store(std::uint64_t* p, reg a) {
    _mm512_storeu_si512(p, a);
  }
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg add(reg a, reg b) {
    return _mm512_add_epi64(a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg sub(reg a, reg b) {
    return _mm512_sub_epi64(a, b);
  }
  // The trailing underscore is needed because and, or and xor are operator tokens in C++.
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg and_(reg a, reg b) {
    return _mm512_and_si512(a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg or_(reg a, reg b) {
    return _mm512_or_si512(a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg xor_(reg a, reg b) {
    return _mm512_xor_si512(a, b);
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg shr(reg a) {
    return _mm512_srli_epi64(a, bits);
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg shl(reg a) {
    return _mm512_slli_epi64(a, bits);
  }
  // One count shifts all lanes. For n = 640, s = 16, so the group shifts right by 16 and left by
  // 36; at s = 0 the left shift is 52, still below 64.
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg shr_var(reg a, std::uint32_t bits) {
    return _mm512_srl_epi64(a, _mm_cvtsi32_si128(static_cast<int>(bits)));
  }
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg shl_var(reg a, std::uint32_t bits) {
    return _mm512_sll_epi64(a, _mm_cvtsi32_si128(static_cast<int>(bits)));
  }
  // Must compare unsigned: with p = 7, t = 5 gives t - p = 2^64 - 2, so min keeps 5, while t = 9
  // gives 2.
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg min(reg a, reg b) {
    return _mm512_min_epu64(a, b);
  }
  // Reads only the low 52 bits of a and b but adds to all 64 of acc, so a carry past bit 51
  // survives for shr<52> to pick up.
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg madd_lo(reg acc, reg a, reg b) {
    return _mm512_madd52lo_epu64(acc, a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg madd_hi(reg acc, reg a, reg b) {
    return _mm512_madd52hi_epu64(acc, a, b);
  }
  // Relies on rounding to nearest: a quotient 6.7 plus 2^52 leaves 7 in the mantissa, and the
  // group then corrects the negative remainder.
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg fadd(reg a, reg b) {
    return _mm512_castpd_si512(_mm512_add_pd(_mm512_castsi512_pd(a), _mm512_castsi512_pd(b)));
  }
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg fsub(reg a, reg b) {
    return _mm512_castpd_si512(_mm512_sub_pd(_mm512_castsi512_pd(a), _mm512_castsi512_pd(b)));
  }
  [[gnu::always_inline]] static inline SORVEK_DEEP_TARGET reg fdiv(reg a, reg b) {
    return _mm512_castpd_si512(_mm512_div_pd(_mm512_castsi512_pd(a), _mm512_castsi512_pd(b)));
  }
};

}  // namespace

SORVEK_DEEP_TARGET void deep_first_multiples_avx512(std::uint64_t* first,
                                                    const std::uint64_t* primes,
                                                    std::size_t count,
                                                    const deep_lane_segment& seg) {
  // Callers size groups by deep_setup_primes, the template by L::lanes; a mismatch would read and
  // write past their arrays.
  static_assert(zmm_deep_lanes::lanes * deep_setup_group_vectors ==
                deep_setup_primes(deep_setup_kernel::avx512_ifma));
  // The template carries the same target attribute, without which the always_inline operations
  // could not be inlined into it.
  deep_first_multiples_lanes<zmm_deep_lanes>(first, primes, count, seg);
}

}  // namespace sorvek
