// The bitmap of one sieve block and the routine that fills it.
//
// Bit i of sieve_bitmap (bit i mod 64 of word i/64) stands for the multiplier
// K + 2i, K being the first multiplier of the block; it is 1 when no table
// prime divides (K+2i)*2^n+1.
#pragma once

#include "config.hpp"
#include "sieve/sieve_primes.hpp"

#include <array>
#include <cstdint>

namespace sorvek {

using sieve_bitmap_words = std::array<std::uint64_t, block_words>;

// Sieves the block whose start positions the table holds, and leaves in every
// row the start position for the block that begins block_k_span multipliers
// later.
// The whole block is sieved, whatever part of it the caller reads.
void sieve_block(sieve_bitmap_words& sieve_bitmap, sieve_table& sieve_primes);

inline bool bit_is_set(const sieve_bitmap_words& sieve_bitmap, std::uint32_t i) {
  return (sieve_bitmap[i >> 6] >> (i & 63)) & 1;
}

}  // namespace sorvek
