// sieve_block: clears, for every table prime p, the bits j, j+p, j+2p, ...
// of the block, and carries j on to the next block as j' = j + s*p -
// block_bits, s being the number of strikes, so that 0 <= j' < p.
//
// No division per block, and no test per strike of whether the row is
// done. Each row takes one of two ways, by its prime:
//   p < word_pattern_bound   strikes every word; its strikes in word w are
//                            one 64-bit pattern shifted by (j - 64w) mod p,
//                            so a pass over the words ORs in the patterns of
//                            pattern_lanes rows at once, where the strikes
//                            one at a time would be chains of stores and
//                            reloads of the same word.
//   any larger p             c = floor(block_bits/p) strikes land in the
//                            block whatever j < p is, and one more lands
//                            when j + c*p < block_bits: c by a loop, whose
//                            trip count stays the same over long runs of
//                            rows, the last one branch-free. For the
//                            primes above the block c is 0, and the row is
//                            one masked store and one addition.
// The way is decided per row, so that every table sieves alike; in the
// sorted table those tests change their outcome a handful of times. The
// 32 KiB bitmap fits the L1 cache, but the 1 MiB table streaming through
// evicts its words, which the rows above the block therefore prefetch.
#include "sieve/block_sieve.hpp"

#include "debug_assert.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

namespace sorvek {

namespace {

// Primes below this strike each word at least once, and their pattern fits
// a word. Valid range: 3 to 64.
constexpr std::uint32_t word_pattern_bound = 64;
// Rows whose patterns one pass over the words applies: each lane carries
// its pattern, offset, step and prime in registers.
constexpr std::size_t pattern_lanes = 4;
// How far ahead the rows above the block fetch the word they strike: far
// enough to cover a miss to L2, near enough that the word stays in L1.
constexpr std::ptrdiff_t prefetch_rows = 16;

// One row's strikes in the current word w: the bits offset, offset + p,
// ... below 64, that is pattern << offset.
struct word_pattern {
  std::uint64_t pattern = 0;  // bits 0, p, 2p, ... below 64; 0 in an idle lane
  std::uint32_t offset = 0;   // (j - 64w) mod p
  std::uint32_t step = 0;     // 64 mod p
  std::uint32_t p = 1;
};

word_pattern make_word_pattern(const sieve_entry& row) {
  word_pattern lane;
  lane.p = row.prime;
  lane.offset = row.next_bit;
  lane.step = 64 % row.prime;
  for (std::uint32_t b = 0; b < 64; b += row.prime) lane.pattern |= std::uint64_t{1} << b;
  return lane;
}

// Clears the strikes of rows[0..count), count <= pattern_lanes, primes
// below word_pattern_bound, in every word, and carries their positions:
// after the last word the offset is (j - block_bits) mod p. Kept out of
// sieve_block, whose row loop would otherwise lose its registers to the
// lanes.
[[gnu::noinline]] void strike_word_patterns(sieve_bitmap_words& sieve_bitmap,
                                            const std::array<sieve_entry*, pattern_lanes>& rows,
                                            std::size_t count) {
  ASSERT(count >= 1 && count <= pattern_lanes);
  std::array<word_pattern, pattern_lanes> lanes{};
  for (std::size_t lane = 0; lane < count; ++lane) lanes[lane] = make_word_pattern(*rows[lane]);
  for (std::uint64_t& word : sieve_bitmap) {
    std::uint64_t strikes = 0;
    for (word_pattern& lane : lanes) {
      strikes |= lane.pattern << lane.offset;
      // offset - 64 mod p: the difference lies in (-p, p), and a negative
      // one has its top bit set.
      const std::uint32_t next = lane.offset - lane.step;
      lane.offset = next + (lane.p & (0 - (next >> 31)));
    }
    word &= ~strikes;
  }
  for (std::size_t lane = 0; lane < count; ++lane) rows[lane]->next_bit = lanes[lane].offset;
}

// Strikes j, j+p, ... below j + c*p, c = floor(block_bits/p): these all
// land, since j < p. The trip count is c whatever j is.
inline std::uint32_t strike_whole_spans(sieve_bitmap_words& sieve_bitmap, std::uint32_t j,
                                        std::uint32_t p, std::uint32_t whole) {
  const std::uint32_t end = j + whole * p;
  for (; j < end; j += p) sieve_bitmap[j >> 6] &= std::rotl(~std::uint64_t{1}, j & 63);
  return j;
}

// The one strike left at j < (c+1)*p, landing when j < block_bits, and the
// carried position. When it misses, the store goes to a word of the block
// with nothing cleared, so that the rows that miss take the same
// instructions as those that strike, and no branch guesses which.
inline std::uint32_t strike_last_and_carry(sieve_bitmap_words& sieve_bitmap, std::uint32_t j,
                                           std::uint32_t p) {
  const std::uint32_t lands = j < block_bits;
  sieve_bitmap[(j % block_bits) >> 6] &= std::rotl(~std::uint64_t{lands}, j & 63);
  return j + (p & (0 - lands)) - block_bits;
}

// The rows from row on while their primes exceed the block: one strike at
// most each, to a word of the bitmap the table's stream through the cache
// has likely evicted, so the word of the row prefetch_rows ahead is fetched
// meanwhile. Returns the first row that is not such, or end.
sieve_entry* strike_rows_above_block(sieve_bitmap_words& sieve_bitmap, sieve_entry* row,
                                     sieve_entry* end) {
  sieve_entry* const prefetch_end = end - std::min<std::ptrdiff_t>(end - row, prefetch_rows);
  for (; row != prefetch_end && row->prime > block_bits; ++row) {
    ASSERT(row->prime % 2 == 1 && row->next_bit < row->prime);
    __builtin_prefetch(&sieve_bitmap[(row[prefetch_rows].next_bit % block_bits) >> 6], 1);
    row->next_bit = strike_last_and_carry(sieve_bitmap, row->next_bit, row->prime);
  }
  for (; row != end && row->prime > block_bits; ++row) {
    ASSERT(row->prime % 2 == 1 && row->next_bit < row->prime);
    row->next_bit = strike_last_and_carry(sieve_bitmap, row->next_bit, row->prime);
  }
  return row;
}

}  // namespace

void sieve_block(sieve_bitmap_words& sieve_bitmap, sieve_table& sieve_primes) {
  sieve_bitmap.fill(~std::uint64_t{0});
  std::array<sieve_entry*, pattern_lanes> pattern_rows{};
  std::size_t pattern_count = 0;
  // floor(block_bits / p), kept from row to row: the sorted table's primes
  // above 2^13 share it with their neighbours, so it is divided out anew
  // only where it changes.
  std::uint32_t whole = 0;
  sieve_entry* row = sieve_primes.data();
  sieve_entry* const end = row + sieve_primes.size();
  while (row != end) {
    const std::uint32_t p = row->prime;
    ASSERT(p % 2 == 1 && row->next_bit < p);
    if (p > block_bits) {
      row = strike_rows_above_block(sieve_bitmap, row, end);
      continue;
    }
    if (p < word_pattern_bound) {
      pattern_rows[pattern_count++] = row++;
      if (pattern_count == pattern_lanes) {
        strike_word_patterns(sieve_bitmap, pattern_rows, pattern_count);
        pattern_count = 0;
      }
      continue;
    }
    const std::uint64_t whole_span = std::uint64_t{whole} * p;
    if (whole_span > block_bits || whole_span + p <= block_bits) whole = block_bits / p;
    const std::uint32_t j = strike_whole_spans(sieve_bitmap, row->next_bit, p, whole);
    row->next_bit = strike_last_and_carry(sieve_bitmap, j, p);
    ++row;
  }
  if (pattern_count != 0) strike_word_patterns(sieve_bitmap, pattern_rows, pattern_count);
}

}  // namespace sorvek
