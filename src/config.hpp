// Fixed sizes and tunables of a search, in one place.
//
// Every value here is part of the program's observable behaviour (the
// start-up report prints the sieve sizes, the summary counts what the sieve
// leaves), so changing one changes what a run prints.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvek {

// Number of odd sieving primes, 3 up to the 131072nd odd prime. More primes
// remove more candidates before the costly probable-prime test, but every row
// is visited once per block, so each doubling adds a fixed cost per block.
// Valid range: 1 to 2^17; the start-position arithmetic assumes primes below
// 2^21.
inline constexpr std::uint32_t sieve_prime_count = 131072;

// The largest sieving prime, the 131072nd odd prime.
inline constexpr std::uint32_t largest_sieve_prime = 1742539;
// That it is the sieve_prime_count-th odd prime, the table checks as it is
// built (in Debug builds) and test_sieve checks against a plain sieve.
static_assert(
    largest_sieve_prime < (std::uint32_t{1} << 21) && largest_sieve_prime % 2 == 1 &&
        [] {
          for (std::uint32_t d = 3; d * d <= largest_sieve_prime; d += 2) {
            if (largest_sieve_prime % d == 0) return false;
          }
          return true;
        }(),
    "largest_sieve_prime must be an odd prime below 2^21");
static_assert(sieve_prime_count >= 1 && sieve_prime_count <= (std::uint32_t{1} << 17));

// Odd multipliers per sieve block, one bit each. 2^18 bits are 32 KiB, the
// size of a typical L1 data cache, so the clearing loop stays in L1. A larger
// block visits the table less often but spills the bitmap out of L1.
// Must be a multiple of 64.
inline constexpr std::uint32_t block_bits = 262144;
inline constexpr std::uint32_t block_words = block_bits / 64;
inline constexpr std::uint64_t block_k_span = 2 * std::uint64_t{block_bits};

// The deep sieve, by the primes above largest_sieve_prime up to a bound B
// chosen per run from the length of the range (plan_deep_sieve).
//
// Most blocks per deep-sieve segment: one bit per candidate, so 4096 blocks
// (2^30 candidates) take 128 MiB, half the memory a process may use. Longer
// segments would stream the deep primes fewer times; shorter ones cost a
// larger B. Valid range: 1 to 4096, since more passes the 256 MiB a process
// may use. Under a lower limit the segments are halved until they fit
// (fit_deep_sieve).
inline constexpr std::uint64_t deep_segment_max_blocks = 4096;
// Share of a segment's expected search time that streaming the deep primes
// once may take. More allows a larger B, and B only pays back slowly: the
// survivors fall like 1/ln B. Valid range: above 0, well below 1.
inline constexpr double deep_setup_share = 0.03;
// What a path's deep-sieve plan weighs: the expected search time per
// candidate with the deep sieve on, and one deep prime's setup in a
// segment held in cache (primesieve's prime, 2^-n mod p, the first
// multiple). B follows their ratio: the primes streamed grow linearly
// with it. Valid range: both above 0.
struct deep_sieve_costs {
  double search_ns_per_candidate;
  double setup_ns_per_prime;
};
// Measured on an AMD EPYC (Zen 5) under load: the search at n = 600 and
// 660 over 8 or 32 blocks by the path's kernels, the setup by
// deep_sieve_setup with the path's setup kernel (scalar or IFMA).
inline constexpr deep_sieve_costs deep_costs_portable = {4880, 22};
inline constexpr deep_sieve_costs deep_costs_mulx_adx = {2590, 22};
inline constexpr deep_sieve_costs deep_costs_avx2_fma = {1220, 22};
inline constexpr deep_sieve_costs deep_costs_avx512_ifma = {366, 5.1};
// sorvek-any's search per candidate in a band of L limbs at n, for its
// plan: a test is about n squarings of L^2 digit products, so the path's
// figure above (11 limbs, n about 630) scales by n*L^2 / (630*11^2), plus
// what a candidate costs whatever its size (the fixed sieve, a
// survivor's handling). Measured by sorvek-any on one block (no deep
// sieve): at n = 1990 the scale is 27 and the runs give 29 (avx512-ifma)
// and 20 (mulx-adx) times the path's figure; at n = 78 the floor is most
// of the 45 (avx512-ifma) to 95 (mulx-adx) ns. Valid range: floor 0 and
// above.
inline constexpr double band_reference_n = 630;
inline constexpr double band_reference_limbs = 11;
inline constexpr double band_floor_ns_per_candidate = 40;
// That cost against the path's figure, the plan's search_cost_scale.
constexpr double band_search_cost_scale(const deep_sieve_costs& costs, int limbs,
                                        std::uint32_t n) {
  const double work = static_cast<double>(n) * limbs * limbs /
                      (band_reference_n * band_reference_limbs * band_reference_limbs);
  return (band_floor_ns_per_candidate + costs.search_ns_per_candidate * work) /
         costs.search_ns_per_candidate;
}
// The rest of a pass, the same on every path, for the share of the run
// that a plan expects its passes to take: a multiple of a deep prime in
// the longest segment (a miss to memory, and on one survivor in thirteen
// the check modulo p), and the second fixed-sieve pass per candidate.
// Measured by deep_sieve_longest_pass less its setups (about 40% of the
// pass at 2^30 candidates), and the fixed pass by a profile.
inline constexpr double deep_strike_ns = 27;
inline constexpr double deep_fixed_pass_ns_per_candidate = 3.4;
// The fewest blocks a range needs for the deep sieve: a range of one block
// pays a second fixed-sieve pass over its segment to save at most a few
// percent of a run of well under a second. Valid range: 1 and above.
inline constexpr std::uint64_t deep_min_blocks = 2;
// Bounds on B. Below the lower one the deep sieve is left out: too few
// primes to pay for the second fixed-sieve pass over the segment. The
// upper one is what the first multiple's remainder by a double quotient
// allows, in the scalar setup and in the lanes (deep_setup_lanes.hpp), and
// far below the limit of the checks modulo p; the longest segment affords
// about 2^36.5 on the portable path, so no plan reaches it.
inline constexpr std::uint64_t deep_min_bound = std::uint64_t{1} << 22;
inline constexpr std::uint64_t deep_max_bound = std::uint64_t{1} << 44;
// Deep primes set up before any of them strikes its multiples. Each
// setup fetches its first multiple's word ahead, so a window of them keeps
// that many cache misses in flight; past the misses the core can hold,
// a wider window only spends stack. Valid range: 32 to a few thousand, a
// multiple of 32, the IFMA setup's group.
inline constexpr std::size_t deep_strike_window = 256;
// Registers of 8 deep primes whose IFMA setups run interleaved: a step of
// the reduction chain is two dependent multiply-adds of 4 cycles each, so
// 4 registers in flight keep both units busy; more only spill the 32 zmm
// registers. Valid range: 1 to 8, and deep_strike_window a multiple of 8
// times it.
inline constexpr std::size_t deep_setup_group_vectors = 4;
// Cache level the words of the first multiples are fetched into, as
// __builtin_prefetch's locality: 3 for every level down to L1, lower for
// fewer. Valid range: 0 to 3.
inline constexpr int deep_prefetch_locality = 1;
// Deep primes between two calls that let a progress line out during a
// pass: 2^20 take about 30 ms, well within a progress period.
inline constexpr std::uint64_t deep_pause_primes = std::uint64_t{1} << 20;

// Seconds between progress lines. The flag is polled once per block, so a
// line comes at the end of the block in which the period ran out.
inline constexpr unsigned progress_period_seconds = 15;

// Repetitions of GMP's probabilistic primality test before a factor is
// reported.
inline constexpr int primality_repetitions = 25;

// The range runner's largest chunk, in sieve blocks, unless
// SORVEK_RANGE_CHUNK_BLOCKS says otherwise. 2048 blocks (2^30 k) take
// minutes on one core with AVX-512 IFMA. A chunk is one run of sorvek,
// whose deep sieve grows its bound with the run's length: 2048 blocks get
// primes up to about 2^32.4 on avx512-ifma and leave 6% fewer Fermat tests
// than 512 blocks would, and an interrupted chunk resumes from its
// checkpoint, losing at most one progress period. Valid range: 1 to 2^44.
inline constexpr std::uint64_t default_chunk_blocks = 2048;

// Chunks the range runner aims to give each job at least, shrinking them
// down to one block for a small range: with fewer, the last round of
// chunks leaves most jobs idle while a few finish. More chunks per job even
// out the last round further, at the cost of one start-up of sorvek each.
inline constexpr std::uint64_t chunks_per_job = 4;

// Halvings of the range runner's last round: after whole rounds of long
// chunks, the rest of the range (half a long chunk per job or more) is cut
// into chunks of a half, a quarter, ..., down to 2^-last_round_halvings of
// a long chunk (never below deep_min_blocks), so that the jobs run out of
// work within about that much of each other rather than within a whole
// chunk. A shorter chunk's deep sieve gets a smaller bound, so each
// halving costs a little more per k on a share of the last round; at 3
// the chunks of a 6-job range took no more CPU time in all than equal
// ones did. Valid range: 2 to 8.
inline constexpr unsigned last_round_halvings = 3;

// Milliseconds the range runner's engine gives a chunk's sorvek between
// SIGTERM and SIGKILL when the run is stopped: sorvek stops at the end of
// the sieve block it is in (about 0.1 s at n = 640, a few deep-sieve
// primes at most during a deep pass) and writes its checkpoint. Shorter
// than a block, the chunk loses what it searched since its last progress
// line; longer only delays a stop whose sorvek hangs. 1000 to 600000.
inline constexpr unsigned chunk_stop_grace_ms = 30000;

// Confirmed factors are appended to this file in the current directory.
inline constexpr const char* factors_file_name = "factors.txt";

}  // namespace sorvek
