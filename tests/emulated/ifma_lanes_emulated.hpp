// The IFMA engine's lane operations in plain C++ (ifma_kernel.hpp): each
// lane a uint64, each 52-bit multiply-add a 128-bit product of the inputs'
// low 52 bits, exactly as the instructions define them. The kernels over
// these give the same digits as over the intrinsics, on any machine; the
// tests run them, the program does not.
#pragma once

#include <cstdint>

namespace sorvek {

template <int width>
struct ifma_emulated_lanes {
  static constexpr int lanes = width;
  struct reg {
    std::uint64_t v[width];
  };

  static constexpr std::uint64_t low52 = (std::uint64_t{1} << 52) - 1;

  static reg zero() { return broadcast(0); }
  static reg broadcast(std::uint64_t x) {
    reg r;
    for (auto& v : r.v) v = x;
    return r;
  }
  static reg load(const std::uint64_t* p) {
    reg r;
    for (int l = 0; l < width; ++l) r.v[l] = p[l];
    return r;
  }
  static void store(std::uint64_t* p, reg a) {
    for (int l = 0; l < width; ++l) p[l] = a.v[l];
  }
  // acc + the low (or high) 52 bits of the 104-bit product of a's and b's
  // low 52 bits, modulo 2^64.
  static reg madd_lo(reg acc, reg a, reg b) {
    for (int l = 0; l < width; ++l) acc.v[l] += static_cast<std::uint64_t>(product(a, b, l)) & low52;
    return acc;
  }
  static reg madd_hi(reg acc, reg a, reg b) {
    for (int l = 0; l < width; ++l) acc.v[l] += static_cast<std::uint64_t>(product(a, b, l) >> 52);
    return acc;
  }
  static reg add(reg a, reg b) {
    for (int l = 0; l < width; ++l) a.v[l] += b.v[l];
    return a;
  }
  template <int bits>
  static reg shr(reg a) {
    for (auto& v : a.v) v >>= bits;
    return a;
  }
  template <int bits>
  static reg shl(reg a) {
    for (auto& v : a.v) v <<= bits;
    return a;
  }
  static reg and_(reg a, reg b) {
    for (int l = 0; l < width; ++l) a.v[l] &= b.v[l];
    return a;
  }
  static reg andnot(reg a, reg b) {
    for (int l = 0; l < width; ++l) a.v[l] = ~a.v[l] & b.v[l];
    return a;
  }

 private:
  static unsigned __int128 product(const reg& a, const reg& b, int l) {
    return static_cast<unsigned __int128>(a.v[l] & low52) * (b.v[l] & low52);
  }
};

}  // namespace sorvek
