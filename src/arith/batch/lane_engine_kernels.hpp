// The kernels of lane_engine, for the files that render an engine's lane
// operations: each defines lane_kernels<e, ops, lanes> as its engine's digit
// kernels over its lane operations, then instantiates lane_engine for it.
// Both engines have the same five reduction shapes (s, the digit shift of
// K, and kd, its digit count): s = 13 with one digit, s = 12 with one or
// two, s = 11 with two or three (at s = 11, K >= 2^(640 - 11*52) always has
// two or more). Each shape is a kernel of its own, chosen here once per
// call, never inside a chain.
#pragma once

#include "arith/batch/lane_engine.hpp"

#include "debug_assert.hpp"

#include <cstdint>

namespace sorvek {

// square<s, kd>, mul<s, kd> and square_repeatedly<s, kd>, with lane_engine's
// arguments and meaning, for one engine, rendering and width.
template <batch_engine e, lane_ops ops, int lanes>
struct lane_kernels;

// f.template operator()<s, kd>() for the shape of m.
template <class M, class F>
void with_reduction_shape(const M& m, F&& f) {
  ASSERT(m.s >= 11 && m.s <= 13 && m.k_digits >= 1 && m.k_digits <= lane_max_k_digits);
  if (m.s == 13) {
    f.template operator()<13, 1>();
  } else if (m.s == 12 && m.k_digits == 1) {
    f.template operator()<12, 1>();
  } else if (m.s == 12) {
    f.template operator()<12, 2>();
  } else if (m.k_digits == 2) {
    f.template operator()<11, 2>();
  } else {
    ASSERT(m.k_digits == 3);
    f.template operator()<11, 3>();
  }
}

template <batch_engine e, lane_ops o, int w>
void lane_engine<e, o, w>::square(residue& r, const residue& a, const modulus& m) {
  with_reduction_shape(m, [&]<int s, int kd>() {
    lane_kernels<e, o, w>::template square<s, kd>(r, a, m);
  });
}

template <batch_engine e, lane_ops o, int w>
void lane_engine<e, o, w>::mul(residue& r, const residue& a, const residue& b, const modulus& m) {
  with_reduction_shape(m, [&]<int s, int kd>() {
    lane_kernels<e, o, w>::template mul<s, kd>(r, a, b, m);
  });
}

template <batch_engine e, lane_ops o, int w>
void lane_engine<e, o, w>::square_repeatedly(residue& r, std::uint32_t count, const modulus& m) {
  with_reduction_shape(m, [&]<int s, int kd>() {
    lane_kernels<e, o, w>::template square_repeatedly<s, kd>(r, count, m);
  });
}

}  // namespace sorvek
