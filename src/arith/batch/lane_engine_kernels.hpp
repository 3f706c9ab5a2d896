// The kernels of lane_engine, for the files that render an engine's lane
// operations: each defines lane_kernels<e, ops, lanes, L> as its engine's
// digit kernels over its lane operations, then instantiates lane_engine for
// it. Each reduction shape (s, the digit shift of K, and kd, its digit
// count) that the moduli of L limbs take (lane_form.hpp: five for sorvek's
// 704 bits, three to ten per band of sorvek-any) is a squaring chain of its
// own, and below the engine's rolled_mul digits a product of its own too,
// chosen here once per call, never inside a chain.
#pragma once

#include "arith/batch/lane_engine.hpp"

#include "debug_assert.hpp"

#include <cstdint>
#include <utility>

namespace sorvek {

// mul<s, kd> and square_repeatedly<s, kd>, with lane_engine's arguments and
// meaning, and where rolled_mul holds mul_rolled for every shape, for one
// engine, rendering, width and limb count.
template <batch_engine e, lane_ops ops, int lanes, int L = residue_limbs>
struct lane_kernels;

// f.template operator()<s, kd>() for the shape of m, one of E's shapes.
template <class E, int i = 0, class M, class F>
void with_reduction_shape(const M& m, F&& f) {
  if constexpr (i < E::shapes.count) {
    constexpr lane_reduction_shape shape = E::shapes.shape[i];
    if (m.s == shape.s && m.k_digits == shape.kd) {
      f.template operator()<shape.s, shape.kd>();
    } else {
      with_reduction_shape<E, i + 1>(m, std::forward<F>(f));
    }
  } else {
    ASSERT(false);  // make_modulus gives only the shapes of the band
  }
}

// A square outside a chain is a chain of one: single squares run only in
// building t^k's window table, a few per candidate, and a kernel of their
// own per shape would cost compile time for no speed that shows.
template <batch_engine e, lane_ops o, int w, int L>
void lane_engine<e, o, w, L>::square(residue& r, const residue& a, const modulus& m) {
  if (&r != &a) r = a;
  square_repeatedly(r, 1, m);
}

// Where the digits are many, one rolled product serves every shape
// (kernels::rolled_mul, ifma_kernel.hpp and fma_kernel.hpp).
template <batch_engine e, lane_ops o, int w, int L>
void lane_engine<e, o, w, L>::mul(residue& r, const residue& a, const residue& b,
                                  const modulus& m) {
  using kernels = lane_kernels<e, o, w, L>;
  if constexpr (kernels::rolled_mul) {
    kernels::mul_rolled(r, a, b, m);
  } else {
    with_reduction_shape<lane_engine>(m, [&]<int s, int kd>() {
      kernels::template mul<s, kd>(r, a, b, m);
    });
  }
}

template <batch_engine e, lane_ops o, int w, int L>
void lane_engine<e, o, w, L>::square_repeatedly(residue& r, std::uint32_t count,
                                                const modulus& m) {
  with_reduction_shape<lane_engine>(m, [&]<int s, int kd>() {
    lane_kernels<e, o, w, L>::template square_repeatedly<s, kd>(r, count, m);
  });
}

}  // namespace sorvek
