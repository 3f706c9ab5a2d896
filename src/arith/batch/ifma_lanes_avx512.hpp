// The IFMA engine's lane operations as AVX-512 intrinsics, 8 lanes in a zmm
// register, 16 in two (paired_lanes), and 4 lanes in a ymm register
// (AVX512VL) for the four screen chains of one candidate, and its kernels
// over them (ifma_kernel.hpp) for every limb count. Included only by the files that instantiate the
// engine: ifma_avx512.cpp for sorvek's 704 bits, one generated file per
// band for sorvek-any (cmake/band_lanes.cmake). Every function here, the
// kernels included through SORVEK_LANE_TARGET, carries the target
// attribute; nothing needs -march. Run only where cpu_has_avx512_ifma()
// holds.
#pragma once

// GCC 12's AVX-512 headers build their "undefined" vectors from a
// self-initialised variable, which its own uninitialised-use warnings then
// report at every shift and logic operation inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#define SORVEK_LANE_TARGET __attribute__((target("avx512f,avx512vl,avx512ifma")))

#include "arith/batch/ifma_kernel.hpp"

namespace sorvek {

namespace ifma_avx512 {

struct zmm_lanes {
  static constexpr int lanes = 8;
  using reg = __m512i;

  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg zero() {
    return _mm512_setzero_si512();
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg broadcast(std::uint64_t x) {
    return _mm512_set1_epi64(static_cast<long long>(x));
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg load(const std::uint64_t* p) {
    return _mm512_load_si512(p);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void store(std::uint64_t* p, reg a) {
    _mm512_store_si512(p, a);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg madd_lo(reg acc, reg a, reg b) {
    return _mm512_madd52lo_epu64(acc, a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg madd_hi(reg acc, reg a, reg b) {
    return _mm512_madd52hi_epu64(acc, a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg add(reg a, reg b) {
    return _mm512_add_epi64(a, b);
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg shr(reg a) {
    return _mm512_srli_epi64(a, bits);
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg shl(reg a) {
    return _mm512_slli_epi64(a, bits);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg and_(reg a, reg b) {
    return _mm512_and_si512(a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg andnot(reg a, reg b) {
    return _mm512_andnot_si512(a, b);
  }
};

struct ymm_lanes {
  static constexpr int lanes = 4;
  using reg = __m256i;

  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg zero() {
    return _mm256_setzero_si256();
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg broadcast(std::uint64_t x) {
    return _mm256_set1_epi64x(static_cast<long long>(x));
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg load(const std::uint64_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void store(std::uint64_t* p, reg a) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), a);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg madd_lo(reg acc, reg a, reg b) {
    return _mm256_madd52lo_epu64(acc, a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg madd_hi(reg acc, reg a, reg b) {
    return _mm256_madd52hi_epu64(acc, a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg add(reg a, reg b) {
    return _mm256_add_epi64(a, b);
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg shr(reg a) {
    return _mm256_srli_epi64(a, bits);
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg shl(reg a) {
    return _mm256_slli_epi64(a, bits);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg and_(reg a, reg b) {
    return _mm256_and_si256(a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg andnot(reg a, reg b) {
    return _mm256_andnot_si256(a, b);
  }
};

// Two registers of O side by side as one of twice the lanes: every
// operation runs on both halves, so a kernel's chain of dependent column
// carries has a second, independent chain to overlap with. That pays where
// the digits are few and a squaring is bound by its carries, not by the
// IFMA units (the bands of up to 256 bits, band_lanes_for; paired twice in
// the 128-bit band).
template <class O>
struct paired_lanes {
  static constexpr int lanes = 2 * O::lanes;
  struct reg {
    typename O::reg a, b;
  };

  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg zero() {
    return {O::zero(), O::zero()};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg broadcast(std::uint64_t x) {
    return {O::broadcast(x), O::broadcast(x)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg load(const std::uint64_t* p) {
    return {O::load(p), O::load(p + O::lanes)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void store(std::uint64_t* p, reg x) {
    O::store(p, x.a);
    O::store(p + O::lanes, x.b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg madd_lo(reg acc, reg x, reg y) {
    return {O::madd_lo(acc.a, x.a, y.a), O::madd_lo(acc.b, x.b, y.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg madd_hi(reg acc, reg x, reg y) {
    return {O::madd_hi(acc.a, x.a, y.a), O::madd_hi(acc.b, x.b, y.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg add(reg x, reg y) {
    return {O::add(x.a, y.a), O::add(x.b, y.b)};
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg shr(reg x) {
    return {O::template shr<bits>(x.a), O::template shr<bits>(x.b)};
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg shl(reg x) {
    return {O::template shl<bits>(x.a), O::template shl<bits>(x.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg and_(reg x, reg y) {
    return {O::and_(x.a, y.a), O::and_(x.b, y.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET reg andnot(reg x, reg y) {
    return {O::andnot(x.a, y.a), O::andnot(x.b, y.b)};
  }
};

}  // namespace ifma_avx512

template <int L>
struct lane_kernels<batch_engine::avx512_ifma, lane_ops::intrinsics, 8, L>
    : ifma_kernel::kernels<ifma_avx512::zmm_lanes, L> {};
template <int L>
struct lane_kernels<batch_engine::avx512_ifma, lane_ops::intrinsics, 16, L>
    : ifma_kernel::kernels<ifma_avx512::paired_lanes<ifma_avx512::zmm_lanes>, L> {};
template <int L>
struct lane_kernels<batch_engine::avx512_ifma, lane_ops::intrinsics, 32, L>
    : ifma_kernel::kernels<
          ifma_avx512::paired_lanes<ifma_avx512::paired_lanes<ifma_avx512::zmm_lanes>>, L> {};
template <int L>
struct lane_kernels<batch_engine::avx512_ifma, lane_ops::intrinsics, 4, L>
    : ifma_kernel::kernels<ifma_avx512::ymm_lanes, L> {};

}  // namespace sorvek
