// The FMA engine's lane operations as AVX2/FMA intrinsics, four lanes in a
// ymm register, eight in two (paired_lanes) and sixteen in four (paired
// twice), and its kernels over them (fma_kernel.hpp) for every limb count.
// Included only by the files that instantiate the engine: fma_avx2.cpp for
// sorvek's 704 bits, one generated file per band for sorvek-any
// (band_fma_lanes_instance.cpp.in). Every function here, the kernels
// included through SORVEK_LANE_TARGET, carries the target attribute;
// nothing needs -march. Run only where the CPU has AVX2 and FMA.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define SORVEK_LANE_TARGET __attribute__((target("avx2,fma")))

#include "arith/batch/fma_kernel.hpp"

namespace sorvek {

namespace fma_avx2 {

struct avx2_lanes {
  using dreg = __m256d;
  using ireg = __m256i;
  static constexpr int lanes = 4;

  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg load(const double* p) {
    return _mm256_load_pd(p);
  }
  // The digits as a memory operand: add_product reads them where they are.
  [[gnu::always_inline]] static inline const dreg& at(const double* p) {
    return *reinterpret_cast<const __m256d*>(p);
  }
  // A digit vector read from memory here, and not merged with another read
  // of it (which would keep it in a register, and spill it, in between).
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg load_here(const double* p) {
    __m256d v;
    asm volatile("vmovapd %[p], %[v]"
                 : [v] "=x"(v)
                 : [p] "m"(*reinterpret_cast<const __m256d*>(p)));
    return v;
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void store(double* p, dreg a) {
    _mm256_store_pd(p, a);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg broadcast(double x) {
    return _mm256_set1_pd(x);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg add(dreg a, dreg b) {
    return _mm256_add_pd(a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg sub(dreg a, dreg b) {
    return _mm256_sub_pd(a, b);
  }

  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg load(const std::uint64_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg zero() {
    return _mm256_setzero_si256();
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg broadcast_bits(std::uint64_t x) {
    return _mm256_set1_epi64x(static_cast<long long>(x));
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg add(ireg a, ireg b) {
    return _mm256_add_epi64(a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg sub(ireg a, ireg b) {
    return _mm256_sub_epi64(a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg and_(ireg a, ireg b) {
    return _mm256_and_si256(a, b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg or_(ireg a, ireg b) {
    return _mm256_or_si256(a, b);
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg shr(ireg a) {
    return _mm256_srli_epi64(a, bits);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg as_double(ireg a) {
    return _mm256_castsi256_pd(a);
  }

  // u*v = h*2^51 + l, u*v < 2^103: l into lo (column c), h into hi (column
  // c+1); u is read from memory, v is in a register. Written as one asm
  // block so that the compiler neither keeps the memory operands in
  // registers from column to column (they are read where they are used,
  // which costs a load, not a spill) nor regroups the integer sums (which
  // held every high part live until the end of its column). ch and cb hold
  // split_high and split_both in every lane.
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void add_product(
      ireg& lo, ireg& hi, const dreg& u, dreg v, dreg ch, dreg cb) {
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
};

// Two groups of O's lanes side by side, each operation on both: for the
// bands whose squaring of so few digits is bound by its carry chain
// (fma_band_lanes_for), the second chain overlaps the first. A dreg's two
// halves are contiguous, so that the digits of all lanes are one operand.
template <class O>
struct paired_lanes {
  static constexpr int lanes = 2 * O::lanes;
  struct dreg {
    typename O::dreg a, b;
  };
  struct ireg {
    typename O::ireg a, b;
  };

  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg load(const double* p) {
    return {O::load(p), O::load(p + O::lanes)};
  }
  [[gnu::always_inline]] static inline const dreg& at(const double* p) {
    return *reinterpret_cast<const dreg*>(p);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg load_here(const double* p) {
    return {O::load_here(p), O::load_here(p + O::lanes)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void store(double* p, dreg x) {
    O::store(p, x.a);
    O::store(p + O::lanes, x.b);
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg broadcast(double x) {
    return {O::broadcast(x), O::broadcast(x)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg add(dreg x, dreg y) {
    return {O::add(x.a, y.a), O::add(x.b, y.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg sub(dreg x, dreg y) {
    return {O::sub(x.a, y.a), O::sub(x.b, y.b)};
  }

  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg load(const std::uint64_t* p) {
    return {O::load(p), O::load(p + O::lanes)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg zero() {
    return {O::zero(), O::zero()};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg broadcast_bits(std::uint64_t x) {
    return {O::broadcast_bits(x), O::broadcast_bits(x)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg add(ireg x, ireg y) {
    return {O::add(x.a, y.a), O::add(x.b, y.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg sub(ireg x, ireg y) {
    return {O::sub(x.a, y.a), O::sub(x.b, y.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg and_(ireg x, ireg y) {
    return {O::and_(x.a, y.a), O::and_(x.b, y.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg or_(ireg x, ireg y) {
    return {O::or_(x.a, y.a), O::or_(x.b, y.b)};
  }
  template <int bits>
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET ireg shr(ireg x) {
    return {O::template shr<bits>(x.a), O::template shr<bits>(x.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET dreg as_double(ireg x) {
    return {O::as_double(x.a), O::as_double(x.b)};
  }
  [[gnu::always_inline]] static inline SORVEK_LANE_TARGET void add_product(
      ireg& lo, ireg& hi, const dreg& u, dreg v, dreg ch, dreg cb) {
    O::add_product(lo.a, hi.a, u.a, v.a, ch.a, cb.a);
    O::add_product(lo.b, hi.b, u.b, v.b, ch.b, cb.b);
  }
};

}  // namespace fma_avx2

template <int L>
struct lane_kernels<batch_engine::avx2_fma, lane_ops::intrinsics, 4, L>
    : fma_kernel::kernels<fma_avx2::avx2_lanes, L> {};
template <int L>
struct lane_kernels<batch_engine::avx2_fma, lane_ops::intrinsics, 8, L>
    : fma_kernel::kernels<fma_avx2::paired_lanes<fma_avx2::avx2_lanes>, L> {};
template <int L>
struct lane_kernels<batch_engine::avx2_fma, lane_ops::intrinsics, 16, L>
    : fma_kernel::kernels<fma_avx2::paired_lanes<fma_avx2::paired_lanes<fma_avx2::avx2_lanes>>,
                          L> {};

}  // namespace sorvek
