// The block sieve: the bitmap of a block against an independent sieve, and
// the carried positions against a table rebuilt at the next block.
#include "reference_search.hpp"
#include "sieve/block_sieve.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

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

}  // namespace
}  // namespace sorvek
