// The FMA engine's kernels over the emulated lane operations, for the tests
// of sorvek's 704 bits.
#include "fma_emulated_kernels.hpp"

namespace sorvek {

template struct lane_engine<batch_engine::avx2_fma, lane_ops::emulated, 4>;

}  // namespace sorvek
