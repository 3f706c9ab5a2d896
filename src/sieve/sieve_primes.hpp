// The table of sieving primes: the sieve_prime_count smallest odd primes,
// each with the index of the next candidate bit that it must clear.
//
// Invariant: when the block whose first multiplier is K is about to be
// sieved, the row of prime p holds the least i >= 0 with p | (K+2i)*2^n+1,
// so 0 <= next_bit <= p-1 between blocks.
#pragma once

#include "config.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

struct sieve_entry {
  std::uint32_t prime;
  std::uint32_t next_bit;
};

using sieve_table = std::array<sieve_entry, sieve_prime_count>;

// The least i >= 0 with p | (k0+2i)*2^n+1, for an odd prime p < 2^21 and any
// 64-bit k0. It lies between 0 and p-1.
std::uint32_t sieve_start_position(std::uint32_t p, std::uint64_t k0, std::uint32_t n);

// Fills all rows, primes 3 to largest_sieve_prime in increasing order, with
// start positions for the block that begins at the odd multiplier k0.
void build_sieve_primes(sieve_table& sieve_primes, std::uint64_t k0, std::uint32_t n);

}  // namespace sorvek
