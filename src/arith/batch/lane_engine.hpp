// One interface in front of both vector engines: Montgomery arithmetic
// modulo N = k*2^n+1 in the 64-bit lanes of a vector register, one
// candidate per lane, in the digit form of lane_form.hpp. An engine differs
// from the other only in its digits and its digit kernels:
//   avx2_fma     51-bit digits in doubles, each digit product split exactly
//                by two FMAs (fma_kernel.hpp); 4 lanes.
//   avx512_ifma  52-bit digits in 64-bit integers, the 52-bit multiply-adds
//                of AVX-512 IFMA (ifma_columns.hpp); 8 lanes or 4.
// The digit form, t^k (lane_pow_k.hpp), the Fermat test of a group
// (prp_lanes.hpp) and the screen chains (screen_chains_lanes.hpp) are
// written once over it.
//
// Each engine's kernels are written once over a small set of lane
// operations, rendered twice: intrinsics (x86-64 only, each function with
// its target attribute, nothing built with -march) for the program, and
// plain C++ that runs anywhere and gives the same digits, for the tests.
// The kernels of each rendering are defined beside its lane operations
// (fma_avx2.cpp, ifma_avx512.cpp; the tests' emulations); the intrinsics
// need the CPU features of the path that runs their engine (arith_path.hpp).
#pragma once

#include "arith/batch/lane_form.hpp"

#include <cstdint>

namespace sorvek {

// What runs the Fermat tests and the pair screen's four squaring chains:
// the scalar kernel, one candidate and one chain at a time, or an engine.
enum class batch_engine { none, avx2_fma, avx512_ifma };

// Which rendering of an engine's lane operations runs its kernels.
enum class lane_ops { intrinsics, emulated };

template <batch_engine e>
struct engine_digits;
template <>
struct engine_digits<batch_engine::avx2_fma> {
  using type = double;
  static constexpr int bits = 51;
};
template <>
struct engine_digits<batch_engine::avx512_ifma> {
  using type = std::uint64_t;
  static constexpr int bits = 52;
};

// The engine e over the rendering o, on `width` lanes, for moduli of L
// limbs (sorvek's 704 bits by default, sorvek-any's band L otherwise): its
// form, and the kernels. Inputs are below 2N in every lane, outputs below
// 2N; r may be the same object as any input. The kernels never set the
// rounding mode.
template <batch_engine e, lane_ops o, int width, int L = residue_limbs>
struct lane_engine
    : lane_form<typename engine_digits<e>::type, engine_digits<e>::bits, width, L> {
  using form = lane_form<typename engine_digits<e>::type, engine_digits<e>::bits, width, L>;
  using typename form::modulus;
  using typename form::residue;
  static constexpr batch_engine engine = e;
  static constexpr lane_ops ops = o;

  // r = a*a/R' mod N, lane by lane.
  static void square(residue& r, const residue& a, const modulus& m);
  // r = a*b/R' mod N, lane by lane.
  static void mul(residue& r, const residue& a, const residue& b, const modulus& m);
  // r = r squared count times, lane by lane; the digits stay in registers
  // or in one place from one squaring to the next.
  static void square_repeatedly(residue& r, std::uint32_t count, const modulus& m);
};

// The lanes of the IFMA engine in sorvek-any's band of L limbs: where a
// squaring of so few digits is bound by its carry chain, two or, in the
// 128-bit band, four zmm registers side by side, so that independent
// chains overlap; 8 lanes elsewhere.
constexpr int band_lanes_for(int L) { return L <= 2 ? 32 : L <= 4 ? 16 : 8; }

// The lanes of the FMA engine in sorvek-any's band of L limbs: two ymm
// registers side by side, or four in the 128-bit band, where a squaring of
// so few digits is bound by its carry chain; 4 lanes elsewhere.
constexpr int fma_band_lanes_for(int L) { return L <= 2 ? 16 : L <= 7 ? 8 : 4; }

}  // namespace sorvek
