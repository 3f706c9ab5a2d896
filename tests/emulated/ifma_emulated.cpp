// The IFMA engine's kernels over the emulated lane operations, at eight
// lanes and four, for the tests.
#include "arith/batch/ifma_kernel.hpp"
#include "ifma_lanes_emulated.hpp"

namespace sorvek {

template <int lanes, int L>
struct lane_kernels<batch_engine::avx512_ifma, lane_ops::emulated, lanes, L>
    : ifma_kernel::kernels<ifma_emulated_lanes<lanes>, L> {};
template struct lane_engine<batch_engine::avx512_ifma, lane_ops::emulated, 8>;
template struct lane_engine<batch_engine::avx512_ifma, lane_ops::emulated, 4>;

}  // namespace sorvek
