// The IFMA engine for sorvek's 704 bits, at 8 lanes and 4, over the
// AVX-512 intrinsics of ifma_lanes_avx512.hpp. Run only where
// cpu_has_avx512_ifma() holds.
#include "arith/batch/ifma_lanes_avx512.hpp"

namespace sorvek {

template struct lane_engine<batch_engine::avx512_ifma, lane_ops::intrinsics, 8>;
template struct lane_engine<batch_engine::avx512_ifma, lane_ops::intrinsics, 4>;

}  // namespace sorvek
