// The IFMA kernels over the emulated lane operations, for the tests.
#include "arith/batch/ifma_kernel.hpp"
#include "arith/batch/ifma_lanes_emulated.hpp"

namespace sorvek {

SORVEK_IFMA_DEFINE_KERNELS(ifma_ops::emulated, ifma_wide_lanes,
                           ifma_emulated_lanes<ifma_wide_lanes>)
SORVEK_IFMA_DEFINE_KERNELS(ifma_ops::emulated, ifma_narrow_lanes,
                           ifma_emulated_lanes<ifma_narrow_lanes>)

}  // namespace sorvek
