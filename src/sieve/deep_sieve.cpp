// sieve_deep_segment, plan_deep_sieve and fermat_fails_mod_p.
//
// The deep primes are not kept between segments: 2^-n mod p is worked out
// again per segment, which is what lets the memory stay at one bit per
// candidate however large B is. The setups run in groups, by the plan's
// kernel (deep_setup.hpp); a multiple costs one bit test, and only a
// multiple that lands on a survivor (one in thirteen) costs the power
// modulo p.
#include "sieve/deep_sieve.hpp"

#include "debug_assert.hpp"
#include "sieve/block_sieve.hpp"
#include "sieve/deep_setup.hpp"
#include "sieve/mod64.hpp"

#include <primesieve.hpp>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace sorvek {

namespace {

// The size of a huge page on x86-64 and on aarch64 with 4 KiB base pages.
constexpr std::uint64_t deep_page_bytes = std::uint64_t{1} << 21;

// The number of primes up to x, approximated by x / (ln x - 1): within 1%
// from 2^20 to 2^40, which is all the rule needs.
double approximate_prime_count(double x) { return x / (std::log(x) - 1); }

// Room for the segment's words, rounded up to whole 2 MiB pages and asked
// of the kernel as such: the strikes land anywhere in up to 128 MiB, where
// 4 KiB pages would cost a TLB miss nearly every time. The advice may be
// refused; the sieve is then only slower. False, with no bitmap, when the
// memory cannot be had.
bool allocate_bitmap(deep_sieve& deep, std::uint64_t words) {
  const std::uint64_t bytes =
      (words * sizeof(std::uint64_t) + deep_page_bytes - 1) / deep_page_bytes * deep_page_bytes;
  deep.needs_test.reset();
  deep.needs_test_words = 0;
  void* memory = std::aligned_alloc(deep_page_bytes, bytes);
  if (memory == nullptr) return false;
  madvise(memory, bytes, MADV_HUGEPAGE);
  deep.needs_test.reset(static_cast<std::uint64_t*>(memory));
  deep.needs_test_words = bytes / sizeof(std::uint64_t);
  return true;
}

// Marks the fixed sieve's survivors of the segment, block by block, from a
// copy of the table, and clears the bits past the segment's end.
void mark_fixed_survivors(deep_sieve& deep, const sieve_table& table) {
  if (deep.fixed_table) {
    *deep.fixed_table = table;
  } else {
    deep.fixed_table = std::make_unique<sieve_table>(table);
  }
  sieve_bitmap_words bitmap;
  const std::uint64_t words = (deep.segment_bits + 63) / 64;
  for (std::uint64_t w = 0; w < words; w += block_words) {
    sieve_block(bitmap, *deep.fixed_table);
    std::memcpy(&deep.needs_test[w], bitmap.data(),
                std::min<std::uint64_t>(block_words, words - w) * sizeof(std::uint64_t));
  }
  if (deep.segment_bits % 64 != 0) {
    deep.needs_test[words - 1] &= (std::uint64_t{1} << (deep.segment_bits % 64)) - 1;
  }
}

// Clears the survivors among p's multiples in the segment, from the first,
// whose bit is first, that fail the check modulo p.
void strike_multiples(deep_sieve& deep, std::uint64_t p, std::uint64_t first, std::uint32_t n) {
  for (std::uint64_t i = first; i < deep.segment_bits; i += p) {
    std::uint64_t& word = deep.needs_test[i >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    if ((word & bit) && fermat_fails_mod_p(p, deep.first_k + 2 * i, n)) word &= ~bit;
  }
}

// The first multiples' indices of count <= deep_strike_window primes, a
// group of the kernel at a time, each word fetched ahead: most deep primes
// have at most one multiple in the segment, a miss of the last-level cache
// and of the TLB, and a window of primes set up before any of them strikes
// lets those misses overlap. Then the multiples.
template <deep_setup_kernel kernel>
void strike_primes(deep_sieve& deep, const std::uint64_t* primes, std::size_t count,
                   std::uint32_t n, [[maybe_unused]] const deep_lane_segment& seg) {
  constexpr std::size_t group = deep_setup_primes(kernel);
  static_assert(deep_strike_window % group == 0);
  std::array<std::uint64_t, deep_strike_window> first;
  for (std::size_t j = 0; j < count; j += group) {
    const std::size_t size = std::min(group, count - j);
    if constexpr (kernel == deep_setup_kernel::scalar) {
      deep_first_multiples_scalar(&first[j], primes + j, size, deep.first_k, n);
    } else {
#if defined(__x86_64__)
      deep_first_multiples_avx512(&first[j], primes + j, size, seg);
#endif
    }
    for (std::size_t i = j; i < j + size; ++i) {
      if (first[i] < deep.segment_bits) {
        __builtin_prefetch(&deep.needs_test[first[i] >> 6], 1, deep_prefetch_locality);
      }
    }
  }
  for (std::size_t j = 0; j < count; ++j) strike_multiples(deep, primes[j], first[j], n);
}

// The deep primes up to the plan's bound, streamed from primesieve, each
// set up and struck; false when pause abandoned the pass.
template <deep_setup_kernel kernel>
bool stream_deep_primes(deep_sieve& deep, std::uint32_t n, deep_pause pause, void* context) {
  const deep_lane_segment seg = make_deep_lane_segment(deep.first_k, n);
  const std::uint64_t bound = deep.plan.bound;
  primesieve::iterator primes(largest_sieve_prime + 1, bound);
  std::uint64_t since_pause = 0;
  for (bool last = false; !last;) {
    primes.generate_next_primes();
    const std::uint64_t* batch = primes.primes_;
    std::size_t count = primes.size_;
    if (batch[count - 1] >= bound) {
      count = static_cast<std::size_t>(std::upper_bound(batch, batch + count, bound) - batch);
      last = true;
    }
    for (std::size_t j = 0; j < count; j += deep_strike_window) {
      strike_primes<kernel>(deep, batch + j, std::min<std::size_t>(deep_strike_window, count - j),
                            n, seg);
    }
    since_pause += count;
    if (since_pause >= deep_pause_primes) {
      if (!pause(context)) return false;
      since_pause = 0;
    }
  }
  return true;
}

}  // namespace

deep_sieve_plan plan_deep_sieve(std::uint64_t candidates, const arith_path& path,
                                std::uint64_t max_segment_blocks, double search_cost_scale) {
  ASSERT(max_segment_blocks >= 1 && max_segment_blocks <= deep_segment_max_blocks);
  ASSERT(search_cost_scale > 0);
  deep_sieve_plan plan;
  plan.setup = path.deep.setup;
  const std::uint64_t blocks = candidates / block_bits + (candidates % block_bits != 0);
  if (blocks < deep_min_blocks) return plan;
  const std::uint64_t segments = (blocks + max_segment_blocks - 1) / max_segment_blocks;
  plan.segment_blocks = (blocks + segments - 1) / segments;
  const double segment_candidates =
      static_cast<double>(std::min(candidates, plan.segment_blocks * block_bits));
  // Deep primes one segment's pass may stream within its share of the time.
  const deep_sieve_costs& costs = path.deep.costs;
  const double search_ns_per_candidate = costs.search_ns_per_candidate * search_cost_scale;
  const double affordable = deep_setup_share * segment_candidates * search_ns_per_candidate /
                            costs.setup_ns_per_prime;
  const double fixed_count = approximate_prime_count(largest_sieve_prime);
  double lo = largest_sieve_prime, hi = static_cast<double>(deep_max_bound);
  if (approximate_prime_count(hi) - fixed_count <= affordable) {
    lo = hi;
  } else {
    for (int step = 0; step < 64; ++step) {
      const double mid = (lo + hi) / 2;
      (approximate_prime_count(mid) - fixed_count <= affordable ? lo : hi) = mid;
    }
  }
  const auto bound = static_cast<std::uint64_t>(lo);
  if (bound < deep_min_bound) return plan;
  plan.bound = bound;
  // Multiples per candidate: the sum of 1/p over the deep primes, ln ln B
  // - ln ln largest_sieve_prime by Mertens' theorem, within 10^-3 here.
  const double multiples = std::log(std::log(lo)) - std::log(std::log(largest_sieve_prime));
  const double setups = (approximate_prime_count(lo) - fixed_count) * costs.setup_ns_per_prime;
  plan.expected_share =
      (setups + segment_candidates * (multiples * deep_strike_ns + deep_fixed_pass_ns_per_candidate)) /
      (segment_candidates * search_ns_per_candidate);
  return plan;
}

void fit_deep_sieve(deep_sieve& deep, std::uint64_t candidates, const arith_path& path,
                    double search_cost_scale) {
  for (std::uint64_t cap = deep_segment_max_blocks;; cap /= 2) {
    deep.plan = plan_deep_sieve(candidates, path, cap, search_cost_scale);
    if (!deep.enabled()) return;  // shorter segments would not pay either
    if (!deep.fixed_table) deep.fixed_table.reset(new (std::nothrow) sieve_table);
    const std::uint64_t words = deep.plan.segment_blocks * block_words;
    if (deep.fixed_table && (deep.needs_test_words >= words || allocate_bitmap(deep, words))) {
      return;
    }
    if (cap == 1) break;
  }
  deep.plan = {};
  deep.needs_test.reset();
  deep.needs_test_words = 0;
  deep.fixed_table.reset();
}

bool fermat_fails_mod_p(std::uint64_t p, std::uint64_t k, std::uint32_t n) {
  ASSERT(p % 2 == 1 && p >= 3 && p < (std::uint64_t{1} << 62));
  // By Fermat's little theorem only k*2^n mod (p-1) matters. p-1 is even,
  // so these products are reduced by division; this runs once per deep
  // multiple on a survivor, not per prime.
  const std::uint64_t m = p - 1;
  std::uint64_t power = 1 % m, square = 2 % m;
  for (std::uint32_t e = n; e != 0; e >>= 1) {
    if (e & 1) power = static_cast<std::uint64_t>(static_cast<u128>(power) * square % m);
    square = static_cast<std::uint64_t>(static_cast<u128>(square) * square % m);
  }
  const std::uint64_t e = static_cast<std::uint64_t>(static_cast<u128>(k % m) * power % m);
  // 2^e mod p from the top bit of e, in Montgomery form: a square is a
  // reduction, a factor 2 a doubling. one is 2^64 mod p, the form of 1.
  const std::uint64_t p_neg_inv = neg_inverse_mod_word(p);
  const std::uint64_t one = (~std::uint64_t{0} % p + 1) % p;
  std::uint64_t x = one;
  for (int bit = e == 0 ? -1 : 63 - std::countl_zero(e); bit >= 0; --bit) {
    x = mont_mul_word(x, x, p, p_neg_inv);
    if ((e >> bit) & 1) {
      x += x;  // below 2p < 2^63
      if (x >= p) x -= p;
    }
  }
  return x != one;
}

bool sieve_deep_segment(deep_sieve& deep, const sieve_table& table, std::uint64_t k,
                        std::uint64_t bits, std::uint32_t n, deep_pause pause, void* context) {
  ASSERT(k % 2 == 1 && bits >= 1 && bits <= deep.plan.segment_blocks * block_bits);
  ASSERT((~std::uint64_t{0} - k) / 2 >= bits - 1);
  deep.first_k = k;
  deep.segment_bits = bits;
  const std::uint64_t words = (bits + 63) / 64;
  if (deep.needs_test_words < words && !allocate_bitmap(deep, words)) throw std::bad_alloc();
  mark_fixed_survivors(deep, table);
  if (!deep.enabled()) return true;

  // Each bit cleared is a proof that its N fails the Fermat test, so a pass
  // that primesieve cannot finish for want of memory leaves a sound bitmap:
  // its survivors are tested in full, and the counts stay the same.
  try {
#if defined(__x86_64__)
    if (deep.plan.setup == deep_setup_kernel::avx512_ifma) {
      ASSERT(cpu_has_avx512_ifma());
      return stream_deep_primes<deep_setup_kernel::avx512_ifma>(deep, n, pause, context);
    }
#endif
    return stream_deep_primes<deep_setup_kernel::scalar>(deep, n, pause, context);
  } catch (const std::bad_alloc&) {
  }
  return true;
}

}  // namespace sorvek
