// The IFMA engine's kernels over the emulated lane operations, at eight
// lanes and four, for the tests of sorvek's 704 bits.
#include "ifma_emulated_kernels.hpp"

namespace sorvek {

template struct lane_engine<batch_engine::avx512_ifma, lane_ops::emulated, 8>;
template struct lane_engine<batch_engine::avx512_ifma, lane_ops::emulated, 4>;

}  // namespace sorvek
