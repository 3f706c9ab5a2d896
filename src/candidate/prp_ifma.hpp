// The base-2 Fermat test of up to eight candidates at once, one per lane of
// the IFMA kernels. The same test as prp_test, with the same results and the
// same state left behind for each candidate.
#pragma once

#include "arith/batch/ifma_residue.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/candidate_residues.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

// For lanes l < count: whether 2^(N-1) = 1 (mod N) for N = k[l]*2^n+1, k[l]
// odd, with the run's n and base powers; leaves N in c[l].N and the
// Montgomery form (R = 2^704, fully reduced) of 2^(2^n) in
// c[l].screen_residues[2], exactly as prp_test would. The k may differ in
// size; 1 <= count <= 8, and entries from count on are false and their c
// untouched. ifma_ops::avx512 needs cpu_has_avx512_ifma(); the emulation is
// for the tests.
template <ifma_ops ops>
std::array<bool, ifma_wide_lanes> prp_test_ifma(candidate_residues* c, const base_powers& powers,
                                                const std::uint64_t* k, int count,
                                                std::uint32_t n);

}  // namespace sorvek
