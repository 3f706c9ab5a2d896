// sieve_block: clears, for every table prime p, the bits j, j+p, j+2p, ...
// of the block, and carries j on to the next block.
//
// Per row this costs one comparison, the additions of the clearing loop and
// one subtraction: no division. Rows are read and written in one sequential
// pass, and the 32 KiB bitmap stays in the L1 cache.
#include "sieve/block_sieve.hpp"

namespace sorvek {

void sieve_block(sieve_bitmap_words& sieve_bitmap, sieve_table& sieve_primes) {
  sieve_bitmap.fill(~std::uint64_t{0});
  for (sieve_entry& row : sieve_primes) {
    const std::uint32_t p = row.prime;
    std::uint32_t j = row.next_bit;
    for (; j < block_bits; j += p) {
      sieve_bitmap[j >> 6] &= ~(std::uint64_t{1} << (j & 63));
    }
    // j now lies in [block_bits, block_bits + p), so the carried position is
    // in [0, p): the invariant holds for the next block.
    row.next_bit = j - block_bits;
  }
}

}  // namespace sorvek
