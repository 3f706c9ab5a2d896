// The deep setup's lane operations in plain C++: the IFMA engine's
// emulated lanes (each lane a uint64, each 52-bit multiply-add a 128-bit
// product of the inputs' low 52 bits), with the integer and double
// operations the setup adds, each IEEE arithmetic on the lane's bits,
// exactly as the instructions define them. The setup over these gives the
// indices of the intrinsics on any machine; the tests run it, the program
// does not.
#pragma once

#include "emulated/ifma_lanes_emulated.hpp"

#include <bit>
#include <cstdint>

namespace sorvek::test_support {

template <int width>
struct deep_emulated_lanes : ifma_emulated_lanes<width> {
  using reg = typename ifma_emulated_lanes<width>::reg;

  template <class F>
  static reg each(reg a, reg b, F f) {
    for (int l = 0; l < width; ++l) a.v[l] = f(a.v[l], b.v[l]);
    return a;
  }
  static reg sub(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x - y; }); }
  static reg or_(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x | y; }); }
  static reg xor_(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x ^ y; }); }
  static reg min(reg a, reg b) { return each(a, b, [](auto x, auto y) { return x < y ? x : y; }); }
  // A count above 63 clears the lane, as the instructions do.
  static reg shr_var(reg a, std::uint32_t bits) {
    for (auto& v : a.v) v = bits > 63 ? 0 : v >> bits;
    return a;
  }
  static reg shl_var(reg a, std::uint32_t bits) {
    for (auto& v : a.v) v = bits > 63 ? 0 : v << bits;
    return a;
  }
  static reg fadd(reg a, reg b) { return each(a, b, [](auto x, auto y) { return bits(real(x) + real(y)); }); }
  static reg fsub(reg a, reg b) { return each(a, b, [](auto x, auto y) { return bits(real(x) - real(y)); }); }
  static reg fdiv(reg a, reg b) { return each(a, b, [](auto x, auto y) { return bits(real(x) / real(y)); }); }

 private:
  static double real(std::uint64_t x) { return std::bit_cast<double>(x); }
  static std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
};

}  // namespace sorvek::test_support
