// The block sieve alone, ns per block: sieve_block carrying its table from
// block to block as a search does, beside the plain loop over every row
// (one strike at a time, the loop's exit tested per strike) on the same
// table, so that the two compare in one run.
//
// The tables start where the whole-search benchmarks do: k = 2^30+1 at
// n = 78 (sorvek-any's 128-bit band) and k = 2^45+1 at n = 600 (sorvek's
// two-limb modulus). Both sides must give the same bitmaps and carried
// positions over a few blocks before either is timed.
#include "bench_candidates.hpp"
#include "sieve/block_sieve.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace sorvek {

namespace {

void plain_sieve_block(sieve_bitmap_words& sieve_bitmap, sieve_table& sieve_primes) {
  sieve_bitmap.fill(~std::uint64_t{0});
  for (sieve_entry& row : sieve_primes) {
    std::uint32_t j = row.next_bit;
    for (; j < block_bits; j += row.prime) sieve_bitmap[j >> 6] &= ~(std::uint64_t{1} << (j & 63));
    row.next_bit = j - block_bits;
  }
}

struct block_sieve_start {
  std::uint64_t k0;
  std::uint32_t n;
};

constexpr block_sieve_start block_sieve_starts[] = {{(std::uint64_t{1} << 30) + 1, 78},
                                                    {(std::uint64_t{1} << 45) + 1, 600}};

struct prepared_block_sieve {
  std::unique_ptr<sieve_table> table = std::make_unique<sieve_table>();
  std::unique_ptr<sieve_bitmap_words> bitmap = std::make_unique<sieve_bitmap_words>();
};

void check_both_sides_agree(const block_sieve_start& start) {
  prepared_block_sieve fast, plain;
  build_sieve_primes(*fast.table, start.k0, start.n);
  *plain.table = *fast.table;
  for (int block = 0; block < 4; ++block) {
    sieve_block(*fast.bitmap, *fast.table);
    plain_sieve_block(*plain.bitmap, *plain.table);
    if (*fast.bitmap != *plain.bitmap) bench_fail("sieve_block's bitmap differs from the plain loop's");
    for (std::size_t row = 0; row < fast.table->size(); ++row) {
      if ((*fast.table)[row].next_bit != (*plain.table)[row].next_bit) {
        bench_fail("sieve_block carries a position the plain loop does not");
      }
    }
  }
}

template <void (*sieve)(sieve_bitmap_words&, sieve_table&)>
void bm_block_sieve(benchmark::State& state, block_sieve_start start) {
  check_both_sides_agree(start);
  prepared_block_sieve p;
  build_sieve_primes(*p.table, start.k0, start.n);
  for (auto _ : state) {
    sieve(*p.bitmap, *p.table);
    benchmark::DoNotOptimize(p.bitmap->data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block_bits));
}

const bool registered = [] {
  for (const block_sieve_start& start : block_sieve_starts) {
    const std::string suffix = "/n" + std::to_string(start.n);
    benchmark::RegisterBenchmark(("sieve_block" + suffix).c_str(), bm_block_sieve<sieve_block>,
                                 start)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("sieve_block_plain_loop" + suffix).c_str(),
                                 bm_block_sieve<plain_sieve_block>, start)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace

}  // namespace sorvek
