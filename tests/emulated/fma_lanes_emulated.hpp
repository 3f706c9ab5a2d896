// The FMA engine's lane operations in plain C++ (fma_kernel.hpp): four
// lanes of doubles and of uint64, each FMA std::fma, which rounds once as
// the instruction does, and each reinterpretation a std::bit_cast. The
// kernels over these give the same digits as over the intrinsics, on any
// machine; the tests run them, the program does not.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace sorvek {

struct fma_emulated_lanes {
  static constexpr int lanes = 4;
  struct dreg {
    double v[lanes];
  };
  struct ireg {
    std::uint64_t v[lanes];
  };

  static dreg load(const double* p) {
    dreg r;
    for (int l = 0; l < lanes; ++l) r.v[l] = p[l];
    return r;
  }
  static dreg at(const double* p) { return load(p); }
  static dreg load_here(const double* p) { return load(p); }
  static void store(double* p, dreg a) {
    for (int l = 0; l < lanes; ++l) p[l] = a.v[l];
  }
  static dreg broadcast(double x) {
    dreg r;
    for (double& v : r.v) v = x;
    return r;
  }
  static dreg add(dreg a, dreg b) {
    for (int l = 0; l < lanes; ++l) a.v[l] += b.v[l];
    return a;
  }
  static dreg sub(dreg a, dreg b) {
    for (int l = 0; l < lanes; ++l) a.v[l] -= b.v[l];
    return a;
  }

  static ireg load(const std::uint64_t* p) {
    ireg r;
    for (int l = 0; l < lanes; ++l) r.v[l] = p[l];
    return r;
  }
  static ireg zero() { return broadcast_bits(0); }
  static ireg broadcast_bits(std::uint64_t x) {
    ireg r;
    for (std::uint64_t& v : r.v) v = x;
    return r;
  }
  static ireg add(ireg a, ireg b) {
    for (int l = 0; l < lanes; ++l) a.v[l] += b.v[l];
    return a;
  }
  static ireg sub(ireg a, ireg b) {
    for (int l = 0; l < lanes; ++l) a.v[l] -= b.v[l];
    return a;
  }
  static ireg and_(ireg a, ireg b) {
    for (int l = 0; l < lanes; ++l) a.v[l] &= b.v[l];
    return a;
  }
  static ireg or_(ireg a, ireg b) {
    for (int l = 0; l < lanes; ++l) a.v[l] |= b.v[l];
    return a;
  }
  template <int bits>
  static ireg shr(ireg a) {
    for (std::uint64_t& v : a.v) v >>= bits;
    return a;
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
};

}  // namespace sorvek
