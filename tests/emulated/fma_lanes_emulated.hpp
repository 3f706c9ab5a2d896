// The FMA engine's lane operations in plain C++ (fma_kernel.hpp): `width`
// lanes of doubles and of uint64, each FMA std::fma, which rounds once as
// the instruction does, and each reinterpretation a std::bit_cast. The
// kernels over these give the same digits as over the intrinsics, on any
// machine; the tests run them, the program does not.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

namespace sorvek {

template <int width>
struct fma_emulated_lanes {
  static constexpr int lanes = width;
  struct dreg {
    double v[lanes];
  };
  struct ireg {
    std::uint64_t v[lanes];
  };

  static dreg load(const double* p) { return from(p, dreg{}); }
  static dreg at(const double* p) { return load(p); }
  static dreg load_here(const double* p) { return load(p); }
  static void store(double* p, dreg a) { std::copy_n(a.v, lanes, p); }
  static dreg broadcast(double x) {
    return lanewise(dreg{}, dreg{}, [x](double, double) { return x; });
  }
  static dreg add(dreg a, dreg b) { return lanewise(a, b, std::plus<>()); }
  static dreg sub(dreg a, dreg b) { return lanewise(a, b, std::minus<>()); }

  static ireg load(const std::uint64_t* p) { return from(p, ireg{}); }
  static ireg zero() { return ireg{}; }
  static ireg broadcast_bits(std::uint64_t x) {
    return lanewise(ireg{}, ireg{}, [x](std::uint64_t, std::uint64_t) { return x; });
  }
  static ireg add(ireg a, ireg b) { return lanewise(a, b, std::plus<>()); }
  static ireg sub(ireg a, ireg b) { return lanewise(a, b, std::minus<>()); }
  static ireg and_(ireg a, ireg b) { return lanewise(a, b, std::bit_and<>()); }
  static ireg or_(ireg a, ireg b) { return lanewise(a, b, std::bit_or<>()); }
  template <int bits>
  static ireg shr(ireg a) {
    return lanewise(a, a, [](std::uint64_t x, std::uint64_t) { return x >> bits; });
  }
  static dreg as_double(ireg a) {
    dreg r;
    for (int l = 0; l < lanes; ++l) r.v[l] = std::bit_cast<double>(a.v[l]);
    return r;
  }

  // hi += the bits of h = fma(u, v, ch), lo += those of fma(u, v, cb - h).
  static void add_product(ireg& lo, ireg& hi, const dreg& u, dreg v, dreg ch, dreg cb) {
    for (int l = 0; l < lanes; ++l) {
      const double h = std::fma(u.v[l], v.v[l], ch.v[l]);
      const double low = std::fma(u.v[l], v.v[l], cb.v[l] - h);
      hi.v[l] += std::bit_cast<std::uint64_t>(h);
      lo.v[l] += std::bit_cast<std::uint64_t>(low);
    }
  }

 private:
  template <class R, class T>
  static R from(const T* p, R r) {
    std::copy_n(p, lanes, r.v);
    return r;
  }
  // f(a, b) lane by lane.
  template <class R, class F>
  static R lanewise(R a, const R& b, F f) {
    for (int l = 0; l < lanes; ++l) a.v[l] = f(a.v[l], b.v[l]);
    return a;
  }
};

}  // namespace sorvek
