// The FMA engine's kernels over the emulated lane operations, for any width
// and limb count: what the files that instantiate the emulated engine
// (fma_emulated.cpp, fma_band_emulated.cpp.in) specialise lane_kernels with.
#pragma once

#include "arith/batch/fma_kernel.hpp"
#include "fma_lanes_emulated.hpp"

namespace sorvek {

template <int lanes, int L>
struct lane_kernels<batch_engine::avx2_fma, lane_ops::emulated, lanes, L>
    : fma_kernel::kernels<fma_emulated_lanes<lanes>, L> {};

}  // namespace sorvek
