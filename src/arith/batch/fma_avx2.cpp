// The FMA engine for sorvek's 704 bits, four lanes, over the AVX2/FMA
// intrinsics of fma_lanes_avx2.hpp. Run only where the CPU has AVX2 and FMA.
#include "arith/batch/fma_lanes_avx2.hpp"

namespace sorvek {

template struct lane_engine<batch_engine::avx2_fma, lane_ops::intrinsics, 4>;

}  // namespace sorvek
