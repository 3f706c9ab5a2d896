// Fixed sizes and tunables of a search, in one place.
//
// Every value here is part of the program's observable behaviour (the
// start-up report prints the sieve sizes, the summary counts what the sieve
// leaves), so changing one changes what a run prints.
#pragma once

#include <cstdint>

namespace sorvek {

// Version printed in the first start-up line.
inline constexpr const char* version = "1.0.8";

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

// Seconds between progress lines. The flag is polled once per block, so a
// line comes at the end of the block in which the period ran out.
inline constexpr unsigned progress_period_seconds = 15;

// Repetitions of GMP's probabilistic primality test before a factor is
// reported.
inline constexpr int primality_repetitions = 25;

// The range runner's largest chunk, in sieve blocks, unless
// SORVEK_RANGE_CHUNK_BLOCKS says otherwise. 512 blocks (2^28 k) take about 3
// minutes on one core of an AMD EPYC with AVX2 (0.38 s per block at n = 600
// and 640), about 8 minutes on the scalar mulx/adx path: long enough that
// starting a process and building its sieve table cost little, short
// enough that an interrupted run loses little. Valid range: 1 to 2^44.
inline constexpr std::uint64_t default_chunk_blocks = 512;

// Chunks the range runner aims to give each job at least, shrinking them
// down to one block for a small range: with fewer, the last round of
// chunks leaves most jobs idle while a few finish. More chunks per job even
// out the last round further, at the cost of one start-up of sorvek each.
inline constexpr std::uint64_t chunks_per_job = 4;

// Confirmed factors are appended to this file in the current directory.
inline constexpr const char* factors_file_name = "factors.txt";

}  // namespace sorvek
