// The block sieve: the bitmap of a block against an independent sieve, and
// the carried positions against a table rebuilt at the next block; and the
// bitmaps and carried positions, block after block, against the plain loop
// that strikes one bit at a time, for tables that reach every way a row
// can take at the edges of the block.
#include "reference_search.hpp"
#include "sieve/block_sieve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <vector>

namespace sorvek {
namespace {

struct sieve_fixture {
  std::unique_ptr<sieve_table> table = std::make_unique<sieve_table>();
  std::unique_ptr<sieve_bitmap_words> bitmap = std::make_unique<sieve_bitmap_words>();
};

std::uint32_t set_bits(const sieve_bitmap_words& bitmap) {
  std::uint32_t count = 0;
  for (std::uint64_t word : bitmap) count += std::popcount(word);
  return count;
}

void expect_bitmap_equals_reference(const sieve_bitmap_words& bitmap, std::uint64_t block_k0,
                                    std::uint32_t n) {
  const std::vector<bool> survives =
      reference::sieve_survivors(block_k0, block_bits, n, largest_sieve_prime);
  for (std::uint32_t i = 0; i < block_bits; ++i) {
    ASSERT_EQ(bit_is_set(bitmap, i), survives[i]) << "bit " << i << ", block at k " << block_k0;
  }
}

TEST(BlockSieve, BlocksMatchAnIndependentSieveAndCarryingEqualsRebuilding) {
  struct run { std::uint64_t k0; std::uint32_t n; };
  const run runs[] = {{0x123456789ABCDEF1, 640}, {(std::uint64_t{1} << 63) + 12345, 601},
                      {1, 703}};
  sieve_fixture carried, rebuilt;
  for (const run& r : runs) {
    SCOPED_TRACE("k0 " + std::to_string(r.k0) + ", n " + std::to_string(r.n));
    build_sieve_primes(*carried.table, r.k0, r.n);
    for (std::uint64_t b = 0; b < 3; ++b) {
      const std::uint64_t block_k0 = r.k0 + block_k_span * b;
      sieve_block(*carried.bitmap, *carried.table);
      expect_bitmap_equals_reference(*carried.bitmap, block_k0, r.n);

    }
    build_sieve_primes(*rebuilt.table, r.k0 + 3 * block_k_span, r.n);
    for (std::size_t row = 0; row < carried.table->size(); ++row) {
      ASSERT_EQ((*carried.table)[row].next_bit, (*rebuilt.table)[row].next_bit)
          << "prime " << (*carried.table)[row].prime;
    }
    // The next block from the carried table equals the one a freshly built
    // table gives.
    sieve_block(*carried.bitmap, *carried.table);
    sieve_block(*rebuilt.bitmap, *rebuilt.table);
    EXPECT_TRUE(*carried.bitmap == *rebuilt.bitmap);
  }
}

TEST(BlockSieve, KnownSurvivorCountsAndCarriedPositions) {
  sieve_fixture s;
  build_sieve_primes(*s.table, 0x123456789ABCDEF1, 640);
  const std::uint32_t survivors[] = {20354, 20607, 20490};
  for (std::uint32_t expected : survivors) {
    sieve_block(*s.bitmap, *s.table);
    EXPECT_EQ(set_bits(*s.bitmap), expected);
  }
  struct position { std::uint32_t prime, next_bit; };
  const position after_three_blocks[] = {{3, 2},           {5, 2},           {7, 6},
                                         {262139, 154850}, {262147, 202916}, {1742539, 270719}};
  for (const position& p : after_three_blocks) {
    for (const sieve_entry& e : *s.table) {
      if (e.prime == p.prime) {
        EXPECT_EQ(e.next_bit, p.next_bit) << "prime " << p.prime;
      }
    }
  }
}

// A small fixture of rows that all hold the largest prime shows how a prime
// larger than a block passes whole blocks, and that the last bit of a block
// is cleared like any other.
TEST(BlockSieve, LargePrimesSkipWholeBlocksAndClearTheLastBit) {
  sieve_fixture s;
  s.table->fill({largest_sieve_prime, largest_sieve_prime - 1});
  for (int b = 0; b < 6; ++b) {
    sieve_block(*s.bitmap, *s.table);
    EXPECT_EQ(set_bits(*s.bitmap), block_bits) << "block " << b;
  }
  sieve_block(*s.bitmap, *s.table);
  EXPECT_EQ(set_bits(*s.bitmap), block_bits - 1);
  EXPECT_FALSE(bit_is_set(*s.bitmap, 169674));
  EXPECT_EQ((*s.table)[0].next_bit, 169674 + largest_sieve_prime - block_bits);

  s.table->fill({largest_sieve_prime, block_bits - 1});
  sieve_block(*s.bitmap, *s.table);
  EXPECT_EQ(set_bits(*s.bitmap), block_bits - 1);
  EXPECT_FALSE(bit_is_set(*s.bitmap, block_bits - 1));
  EXPECT_EQ((*s.table)[0].next_bit, largest_sieve_prime - 1);
}

// The sieve as a loop over every row, one strike at a time: slow and plain.
void plain_sieve_block(sieve_bitmap_words& sieve_bitmap, sieve_table& sieve_primes) {
  sieve_bitmap.fill(~std::uint64_t{0});
  for (sieve_entry& row : sieve_primes) {
    std::uint32_t j = row.next_bit;
    for (; j < block_bits; j += row.prime) sieve_bitmap[j >> 6] &= ~(std::uint64_t{1} << (j & 63));
    row.next_bit = j - block_bits;
  }
}

// The bitmap with a word past its end, which no strike may reach.
struct guarded_bitmap {
  sieve_bitmap_words words;
  std::uint64_t sentinel;
};
constexpr std::uint64_t bitmap_sentinel = 0x5A5A5A5A5A5A5A5A;

// Sieves `blocks` consecutive blocks from table with sieve_block and with the
// plain loop, and expects the same bitmap and the same carried row after each.
void expect_blocks_equal_the_plain_loop(const sieve_table& table, int blocks) {
  const auto fast_table = std::make_unique<sieve_table>(table);
  const auto plain_table = std::make_unique<sieve_table>(table);
  const auto fast = std::make_unique<guarded_bitmap>();
  const auto plain = std::make_unique<sieve_bitmap_words>();
  fast->sentinel = bitmap_sentinel;
  for (int b = 0; b < blocks; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    sieve_block(fast->words, *fast_table);
    plain_sieve_block(*plain, *plain_table);
    ASSERT_EQ(fast->sentinel, bitmap_sentinel);
    for (std::uint32_t i = 0; i < block_bits; ++i) {
      ASSERT_EQ(bit_is_set(fast->words, i), bit_is_set(*plain, i)) << "bit " << i;
    }
    for (std::size_t row = 0; row < table.size(); ++row) {
      ASSERT_EQ((*fast_table)[row].next_bit, (*plain_table)[row].next_bit)
          << "row " << row << ", prime " << (*plain_table)[row].prime;
    }
  }
}

// Primes on both sides of each bound that changes how many strikes a row
// makes in a block (64, block_bits/3, block_bits/2, block_bits, 2*block_bits)
// and the largest, each starting at the positions whose strikes fall on the
// edges: bit 0, p-1, the last strike on the last bit, the last strike on the
// last bit but one, and the next strike on the first bit past the block.
// Four copies of those rows, the rest of the table the largest prime at
// random positions, all shuffled, so that small and large primes alternate
// and a row's way changes from row to row. The seed is fixed.
TEST(BlockSieve, ShuffledRowsAtTheBlockEdgesSieveAsThePlainLoop) {
  const std::uint32_t primes[] = {3,     5,      7,      11,     13,     17,     19,     23,
                                  29,    31,     37,     41,     43,     47,     53,     59,
                                  61,    67,     71,     87359,  87383,  131071, 131101, 262139,
                                  262147, 524287, 524309, largest_sieve_prime};
  std::vector<sieve_entry> rows;
  for (const std::uint32_t p : primes) {
    for (const std::uint32_t j : {0u, p - 1, (block_bits - 1) % p, (block_bits - 2) % p,
                                  block_bits % p}) {
      rows.push_back({p, j});
    }
  }
  const std::uint64_t seed = 20261226;
  std::mt19937_64 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto table = std::make_unique<sieve_table>();
  for (std::size_t row = 0; row < table->size(); ++row) {
    const auto anywhere = static_cast<std::uint32_t>(random() % largest_sieve_prime);
    (*table)[row] = row < 4 * rows.size() ? rows[row % rows.size()]
                                          : sieve_entry{largest_sieve_prime, anywhere};
  }
  std::shuffle(table->begin(), table->end(), random);
  expect_blocks_equal_the_plain_loop(*table, 4);
}

// The least k0 from `from` on at which the start position of p1 is 0 and
// that of p2 is block_bits-1, for primes p1 != p2: moving k0 up by 2 moves
// every start position down by 1, and by 2*p1 leaves p1's where it is.
std::uint64_t start_with_edges(std::uint64_t from, std::uint32_t n, std::uint32_t p1,
                               std::uint32_t p2) {
  const std::uint64_t k0 = from + 2 * std::uint64_t{sieve_start_position(p1, from, n)};
  const std::uint64_t past = (sieve_start_position(p2, k0, n) + p2 - (block_bits - 1) % p2) % p2;
  // t with p1*t = past (mod p2), from p1^-1 = p1^(p2-2) mod p2.
  std::uint64_t inverse = 1;
  for (std::uint64_t b = p1 % p2, e = p2 - 2; e != 0; e >>= 1, b = b * b % p2) {
    if (e & 1) inverse = inverse * b % p2;
  }
  return k0 + 2 * std::uint64_t{p1} * (past * inverse % p2);
}

// The sorted table, as a search builds it, over consecutive blocks: at k0
// where the largest prime strikes the block's first bit and the smallest
// above the block its last bit, from small k up to near 2^64, at the n of
// sorvek-any's 128-bit band, of sorvek and of the widest band.
TEST(BlockSieve, SortedTablesSieveAsThePlainLoopBlockAfterBlock) {
  struct run { std::uint64_t from; std::uint32_t n; };
  const run runs[] = {{(std::uint64_t{1} << 30) + 1, 78}, {(std::uint64_t{1} << 45) + 1, 600},
                      {~std::uint64_t{0} - (std::uint64_t{1} << 50), 1998}};
  const auto table = std::make_unique<sieve_table>();
  for (const run& r : runs) {
    const std::uint64_t k0 = start_with_edges(r.from, r.n, largest_sieve_prime, 262147);
    SCOPED_TRACE("k0 " + std::to_string(k0) + ", n " + std::to_string(r.n));
    ASSERT_EQ(sieve_start_position(largest_sieve_prime, k0, r.n), 0u);
    ASSERT_EQ(sieve_start_position(262147, k0, r.n), block_bits - 1);
    build_sieve_primes(*table, k0, r.n);
    expect_blocks_equal_the_plain_loop(*table, 3);
  }
}

}  // namespace
}  // namespace sorvek
