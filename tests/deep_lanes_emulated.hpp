// The deep setup's lane operations in plain C++: each lane a uint64, each
// 52-bit multiply-add a 128-bit product of the inputs' low 52 bits, each
// double operation IEEE arithmetic on the lane's bits, exactly as the
// instructions define them. The setup over these gives the indices of the
// intrinsics on any machine; the tests run it, the program does not.
#pragma once

#include <bit>
#include <cstdint>

namespace sorvek::test_support {

template <int width>
struct deep_emulated_lanes {
  static constexpr int lanes = width;
  struct reg {
    std::uint64_t v[width];
  };
  static constexpr std::uint64_t low52 = (std::uint64_t{1} << 52) - 1;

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
  template <class F>
  static reg each(reg a, reg b, F f) {
    for (int l = 0; l < width; ++l) a.v[l] = f(a.v[l], b.v[l]);
    return a;
  }
  static reg add(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x + y; }); }
  static reg sub(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x - y; }); }
  static reg and_(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x & y; }); }
  static reg or_(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x | y; }); }
  static reg xor_(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x ^ y; }); }
  static reg min(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x < y ? x : y; }); }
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
  // A count above 63 clears the lane, as the instructions do.
  static reg shr_var(reg a, std::uint32_t bits) {
    for (auto& v : a.v) v = bits > 63 ? 0 : v >> bits;
    return a;
  }
  static reg shl_var(reg a, std::uint32_t bits) {
    for (auto& v : a.v) v = bits > 63 ? 0 : v << bits;
    return a;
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
  static reg fadd(reg a, reg b) { return each(a, b, [](auto x, auto y) { return bits(real(x) + real(y)); }); }
  static reg fsub(reg a, reg b) { return each(a, b, [](auto x, auto y) { return bits(real(x) - real(y)); }); }
  static reg fdiv(reg a, reg b) { return each(a, b, [](auto x, auto y) { return bits(real(x) / real(y)); }); }

 private:
  static double real(std::uint64_t x) { return std::bit_cast<double>(x); }
  static std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
  static unsigned __int128 product(const reg& a, const reg& b, int l) {
    return static_cast<unsigned __int128>(a.v[l] & low52) * (b.v[l] & low52);
  }
};

}  // namespace sorvek::test_support
