// The FMA engine's kernels over the emulated lane operations, for the tests.
#include "arith/batch/fma_kernel.hpp"
#include "fma_lanes_emulated.hpp"

namespace sorvek {

template <>
struct lane_kernels<batch_engine::avx2_fma, lane_ops::emulated, 4>
    : fma_kernel::kernels<fma_emulated_lanes> {};
template struct lane_engine<batch_engine::avx2_fma, lane_ops::emulated, 4>;

}  // namespace sorvek
