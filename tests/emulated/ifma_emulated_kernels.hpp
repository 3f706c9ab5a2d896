// The IFMA engine's kernels over the emulated lane operations, for any
// width and limb count: what the files that instantiate the emulated
// engine (ifma_emulated.cpp, ifma_band_emulated.cpp.in) specialise
// lane_kernels with.
#pragma once

#include "arith/batch/ifma_kernel.hpp"
#include "ifma_lanes_emulated.hpp"

namespace sorvek {

template <int lanes, int L>
struct lane_kernels<batch_engine::avx512_ifma, lane_ops::emulated, lanes, L>
    : ifma_kernel::kernels<ifma_emulated_lanes<lanes>, L> {};

}  // namespace sorvek
