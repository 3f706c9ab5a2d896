// mont_pow_odd: r = x^e in Montgomery form (r = x^e*R^(1-e) mod N) for an
// odd 64-bit exponent e, by the sliding window of arith/odd_power_window.hpp
// over band L; mont_sqr_repeatedly, count squarings in place, and
// mont_sqr_pair_repeatedly, the same for two chains at once, and
// mont_pow_odd_pair, two powers side by side. All on the kernel given
// (mont_mul_adx.hpp), the portable rows unless told.
#pragma once

#include "arith/band/mont_mul_adx.hpp"
#include "arith/odd_power_window.hpp"
#include "debug_assert.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace sorvek::band {

template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
inline void mont_sqr_repeatedly(residue<L>& t, std::uint32_t count, const residue<L>& N) {
  if constexpr (kernel == mont_kernel::mulx_adx) {
    mont_sqr_repeatedly_adx<L, shape>(t, count, N);
  } else {
    for (std::uint32_t i = 0; i < count; ++i) mont_sqr<L, shape>(t, t, N);
  }
}

// count squarings of t modulo N and of u modulo Nu, two chains that the
// kernel may run in turns (mont_sqr_pair_repeatedly_adx); t and u are
// separate objects.
template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
inline void mont_sqr_pair_repeatedly(residue<L>& t, residue<L>& u, std::uint32_t count,
                                     const residue<L>& N, const residue<L>& Nu) {
  if constexpr (kernel == mont_kernel::mulx_adx) {
    mont_sqr_pair_repeatedly_adx<L, shape>(t, u, count, N, Nu);
  } else {
    mont_sqr_repeatedly<L, shape, kernel>(t, count, N);
    mont_sqr_repeatedly<L, shape, kernel>(u, count, Nu);
  }
}

// r = x^e for odd e (odd_power_by_window); r must not be x or N.
template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
void mont_pow_odd(residue<L>& r, const residue<L>& x, std::uint64_t e, const residue<L>& N) {
  ASSERT(&r != &x && &r != &N);
  odd_power_by_window(
      r, x, e,
      [&N](residue<L>& d, const residue<L>& a) { mont_sqr_with<L, shape, kernel>(d, a, N); },
      [&N](residue<L>& d, const residue<L>& a, const residue<L>& b) {
        mont_mul_with<L, shape, kernel>(d, a, b, N);
      },
      [&N](residue<L>& t, std::uint32_t count) {
        mont_sqr_repeatedly<L, shape, kernel>(t, count, N);
      });
}

// r = x^e modulo Nx and s = y^f modulo Ny for odd e and f, the limbs of
// mont_pow_odd for each: the steps of plan_odd_power walked side by side,
// the squarings both have due run as one pair of chains
// (mont_sqr_pair_repeatedly), since a lone power is bound by the latency
// of its squares. r, s, x, y, Nx and Ny are separate objects, but for Nx
// and Ny, which may be one.
template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
void mont_pow_odd_pair(residue<L>& r, residue<L>& s, const residue<L>& x, const residue<L>& y,
                       std::uint64_t e, std::uint64_t f, const residue<L>& Nx,
                       const residue<L>& Ny) {
  ASSERT(&r != &s && &r != &x && &r != &y && &s != &x && &s != &y);
  ASSERT(&r != &Nx && &r != &Ny && &s != &Nx && &s != &Ny);
  constexpr int count = odd_power_plan::odd_power_count;
  const odd_power_plan pe = plan_odd_power(e), pf = plan_odd_power(f);
  // x^(2i+1) and y^(2i+1).
  std::array<residue<L>, count> xs, ys;
  xs[0] = x;
  ys[0] = y;
  residue<L> x_squared, y_squared;
  if (pe.entries > 1) mont_sqr_with<L, shape, kernel>(x_squared, x, Nx);
  if (pf.entries > 1) mont_sqr_with<L, shape, kernel>(y_squared, y, Ny);
  for (int i = 1; i < count; ++i) {
    if (i < pe.entries) mont_mul_with<L, shape, kernel>(xs[i], xs[i - 1], x_squared, Nx);
    if (i < pf.entries) mont_mul_with<L, shape, kernel>(ys[i], ys[i - 1], y_squared, Ny);
  }
  r = xs[pe.first];
  s = ys[pf.first];

  // Each power at step i of its plan, due squarings before the step's
  // product (the final squarings once i reaches the plan's steps).
  struct walk {
    const odd_power_plan& plan;
    int i = 0;
    std::uint32_t due;
    explicit walk(const odd_power_plan& p)
        : plan(p), due(p.steps > 0 ? p.squarings[0] : p.final_squarings) {}
    bool at_product() const { return due == 0 && i < plan.steps; }
    void advance() {
      ++i;
      due = i < plan.steps ? plan.squarings[i] : plan.final_squarings;
    }
  };
  walk a(pe), b(pf);
  for (;;) {
    if (a.due > 0 && b.due > 0) {
      const std::uint32_t both = std::min(a.due, b.due);
      mont_sqr_pair_repeatedly<L, shape, kernel>(r, s, both, Nx, Ny);
      a.due -= both;
      b.due -= both;
      continue;
    }
    const bool a_product = a.at_product(), b_product = b.at_product();
    if (a_product) {
      mont_mul_with<L, shape, kernel>(r, r, xs[pe.power[a.i]], Nx);
      a.advance();
    }
    if (b_product) {
      mont_mul_with<L, shape, kernel>(s, s, ys[pf.power[b.i]], Ny);
      b.advance();
    }
    if (a_product || b_product) continue;
    // One power is done; the other's squarings run alone.
    if (a.due > 0) {
      mont_sqr_repeatedly<L, shape, kernel>(r, a.due, Nx);
      a.due = 0;
    } else if (b.due > 0) {
      mont_sqr_repeatedly<L, shape, kernel>(s, b.due, Ny);
      b.due = 0;
    } else {
      return;
    }
  }
}

}  // namespace sorvek::band
