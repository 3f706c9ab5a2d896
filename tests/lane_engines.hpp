// The engines of the lane tests: every engine's emulated lane operations on
// every machine, and its intrinsics where the build has them (x86-64),
// skipped where the CPU lacks them.
#pragma once

#include "arith/arith_path.hpp"
#include "arith/batch/lane_engine.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvek::test_support {

using fma_emulated = lane_engine<batch_engine::avx2_fma, lane_ops::emulated, 4>;
using ifma_emulated_8 = lane_engine<batch_engine::avx512_ifma, lane_ops::emulated, 8>;
using ifma_emulated_4 = lane_engine<batch_engine::avx512_ifma, lane_ops::emulated, 4>;
#if defined(__x86_64__)
using lane_engines =
    testing::Types<fma_emulated, ifma_emulated_8, ifma_emulated_4,
                   lane_engine<batch_engine::avx2_fma, lane_ops::intrinsics, 4>,
                   lane_engine<batch_engine::avx512_ifma, lane_ops::intrinsics, 8>,
                   lane_engine<batch_engine::avx512_ifma, lane_ops::intrinsics, 4>>;
#else
using lane_engines = testing::Types<fma_emulated, ifma_emulated_8, ifma_emulated_4>;
#endif

// The same engine and width over the emulated lane operations.
template <class E>
using emulated_twin = lane_engine<E::engine, lane_ops::emulated, E::lanes>;

struct lane_engine_names {
  template <class E>
  static std::string GetName(int) {
    return std::string(E::engine == batch_engine::avx2_fma ? "fma_" : "ifma_") +
           (E::ops == lane_ops::emulated ? "emulated_" : "intrinsics_") + std::to_string(E::lanes);
  }
};

// Skips the test unless this CPU and operating system run E: the emulation
// runs anywhere, the intrinsics where they run the path of the table that
// uses the engine.
template <class E>
void skip_unless_runs_here() {
  if constexpr (E::ops == lane_ops::intrinsics) {
    for (const arith_path& p : arith_paths) {
      if (p.use.engine == E::engine && !path_runs_here(p)) {
        GTEST_SKIP() << "this CPU or OS cannot run the " << p.name
                     << " path; the emulated lanes run these cases";
      }
    }
  }
}

}  // namespace sorvek::test_support
