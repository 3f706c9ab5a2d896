// The setup of deep primes in a segment: for each p, the least i >= 0 with
// p | (k0+2i)*2^n+1, from 2^-n mod p and k0 mod p (mod64.hpp). The scalar
// rendering runs on every path; the AVX-512 IFMA one, 8 primes to a zmm
// register (deep_setup_lanes.hpp), where the path's row in arith_paths
// names it. Both give the same indices.
#pragma once

#include "arith/arith_path.hpp"
#include "sieve/deep_setup_lanes.hpp"

#include <cstddef>
#include <cstdint>

namespace sorvek {

// Primes that one call of the kernel sets up: 4 scalar chains side by
// side, or deep_setup_group_vectors zmm registers of 8.
constexpr std::size_t deep_setup_primes(deep_setup_kernel kernel) {
  return kernel == deep_setup_kernel::avx512_ifma ? 8 * deep_setup_group_vectors : 4;
}

// first[j], j < count <= deep_setup_primes(scalar), for the odd primes
// primes[j], 2^20 < p <= deep_max_bound. first may not alias primes.
void deep_first_multiples_scalar(std::uint64_t* first, const std::uint64_t* primes,
                                 std::size_t count, std::uint64_t k0, std::uint32_t n);

#if defined(__x86_64__)
// The same for count <= deep_setup_primes(avx512_ifma) primes, in zmm
// lanes; a short group repeats its last prime. Call only where
// cpu_has_avx512_ifma() holds.
void deep_first_multiples_avx512(std::uint64_t* first, const std::uint64_t* primes,
                                 std::size_t count, const deep_lane_segment& seg);
#endif

}  // namespace sorvek
