// The deep sieve: the check modulo p against GMP's power of N-1, the
// survivors it leaves against an independent deep sieve that confirms each
// removal by direct division, and the counting identity on survivors built
// so that a deep prime divides them and the check gives 1.
#include "reference_search.hpp"
#include "run_program.hpp"
#include "sieve/block_sieve.hpp"
#include "sieve/deep_sieve.hpp"

#include <gtest/gtest.h>
#include <primesieve.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

// 2^(N-1) mod p for N = k*2^n+1, with GMP on the whole N-1.
std::uint64_t power_of_two_mod(std::uint64_t p, std::uint64_t k, std::uint32_t n) {
  mpz_t N, r, m, two;
  mpz_inits(N, r, nullptr);
  mpz_init_set_ui(m, p);
  mpz_init_set_ui(two, 2);
  test_support::set_candidate(N, k, n);
  mpz_sub_ui(N, N, 1);
  mpz_powm(r, two, N, m);
  const std::uint64_t result = mpz_get_ui(r);
  mpz_clears(N, r, m, two, nullptr);
  return result;
}

bool divides_candidate(std::uint64_t p, std::uint64_t k, std::uint32_t n) {
  mpz_t N;
  mpz_init(N);
  test_support::set_candidate(N, k, n);
  const bool divides = mpz_divisible_ui_p(N, p) != 0;
  mpz_clear(N);
  return divides;
}

// The least odd k >= k0 with p | k*2^n+1, from GMP's inverse.
std::uint64_t first_multiplier(std::uint64_t p, std::uint64_t k0, std::uint32_t n) {
  return k0 + 2 * reference::first_multiple_index(static_cast<std::uint32_t>(p), k0, n);
}

// For the odd k0, k0+2, ... of a segment: whether k survives the fixed
// sieve and no deep prime p <= bound with p | N has 2^(N-1) != 1 mod p.
// The deep primes come from the reference's own sieve, their multiples from
// GMP's inverse, and every removal is confirmed by dividing N.
std::vector<bool> expected_needs_test(std::uint64_t k0, std::uint64_t bits, std::uint32_t n,
                                      std::uint32_t bound) {
  std::vector<bool> needs = reference::sieve_survivors(k0, bits, n, largest_sieve_prime);
  for (std::uint32_t p : reference::odd_primes_up_to(bound)) {
    if (p <= largest_sieve_prime) continue;
    for (std::uint64_t i = reference::first_multiple_index(p, k0, n); i < bits; i += p) {
      if (!needs[i]) continue;
      const std::uint64_t k = k0 + 2 * i;
      EXPECT_TRUE(divides_candidate(p, k, n)) << "p " << p << ", k " << k;
      if (power_of_two_mod(p, k, n) != 1) needs[i] = false;
    }
  }
  return needs;
}

struct deep_fixture {
  std::unique_ptr<sieve_table> table = std::make_unique<sieve_table>();
  deep_sieve deep;
};

bool ignore_pause(void*) { return true; }

// The check against GMP for primes from just above the table to 2^62, k
// anywhere up to 2^64-1 and n over every band of both programs, the
// smallest and largest among them. 2^(N-1) = 2^(k*2^n) whether or not p
// divides N, so any k tests the exponent's reduction. 998244353 =
// 119*2^23+1 and 29*2^57+1 have p-1 with a long run of factors 2, which n
// up to that length do not fill.
TEST(DeepSieve, CheckModuloPMatchesThePowerOfNMinusOne) {
  const std::uint64_t seed = 20261224;
  std::mt19937_64 random(seed);
  const std::uint64_t primes[] = {1742551,       16777259,      998244353,
                                  2147483647,    4294967311,    1099511627791,
                                  2305843009213693951, 4179340454199820289};
  int fails = 0, holds = 0;
  for (std::uint64_t p : primes) {
    const auto t = static_cast<std::uint32_t>(std::countr_zero(p - 1));
    std::vector<std::uint32_t> exponents = {1, t - 1, t, t + 1, 63, 64, 2047};
    for (int j = 0; j < 40; ++j) exponents.push_back(static_cast<std::uint32_t>(1 + random() % 2047));
    for (const std::uint32_t n : exponents) {
      if (n == 0) continue;
      const std::uint64_t k = random() | 1;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", p " + std::to_string(p) + ", k " +
                   std::to_string(k) + ", n " + std::to_string(n));
      const bool expected = power_of_two_mod(p, k, n) != 1;
      ASSERT_EQ(fermat_fails_mod_p(p, k, n), expected);
      ++(expected ? fails : holds);
    }
  }
  // 2^(k*2^n) = 1 mod p exactly when the odd part of the order of 2 divides
  // k; 2^61-1 has order 61, so some of its random odd k give 1.
  EXPECT_GT(fails, 0);
  EXPECT_GT(holds, 0);
}

// Segments as the search loop takes them: the table carried from one
// segment to the next, segments of several blocks, the last one partial,
// and a range that ends at 2^64-1.
TEST(DeepSieve, SegmentsLeaveTheSurvivorsOfAnIndependentDeepSieve) {
  struct run {
    std::uint64_t k0;
    std::uint32_t n;
    std::uint64_t bits;            // candidates of the range
    std::uint64_t segment_blocks;
    std::uint32_t bound;
  };
  const std::uint64_t max_k = ~std::uint64_t{0};
  const std::uint64_t long_range = 5 * std::uint64_t{block_bits} - 1000;
  const run runs[] = {
      {max_k - 2 * (long_range - 1), 600, long_range, 2, (1u << 22) + 15},
      {1, 700, 4 * std::uint64_t{block_bits}, 3, 1u << 22},
      {(std::uint64_t{1} << 40) + 1, 640, 2 * std::uint64_t{block_bits} + 1, 2, 1u << 23},
  };
  for (const run& r : runs) {
    SCOPED_TRACE("k0 " + std::to_string(r.k0) + ", n " + std::to_string(r.n));
    deep_fixture f;
    f.deep.plan = {r.bound, r.segment_blocks};
    build_sieve_primes(*f.table, r.k0, r.n);
    sieve_bitmap_words bitmap;
    for (std::uint64_t done = 0; done < r.bits;) {
      const std::uint64_t k = r.k0 + 2 * done;
      const std::uint64_t bits = std::min(r.bits - done, r.segment_blocks * block_bits);
      SCOPED_TRACE("segment at k " + std::to_string(k));
      sieve_deep_segment(f.deep, *f.table, k, bits, r.n, ignore_pause, nullptr);
      const std::vector<bool> expected = expected_needs_test(k, bits, r.n, r.bound);
      std::uint64_t survivors = 0, kept = 0;
      for (std::uint64_t i = 0; i < bits; ++i) {
        ASSERT_EQ(f.deep.needs_full_test(i), expected[i]) << "k " << k + 2 * i;
        kept += expected[i];
      }
      for (std::uint64_t i = 0; i < bits; i += block_bits) {
        sieve_block(bitmap, *f.table);
        for (std::uint64_t j = 0; j < block_bits && i + j < bits; ++j) {
          survivors += bit_is_set(bitmap, static_cast<std::uint32_t>(j));
        }
      }
      // Over a block or more the deep primes take out about one survivor
      // in ten, and they never add one.
      EXPECT_LE(kept, survivors);
      if (bits >= block_bits) {
        EXPECT_LT(kept, survivors - survivors / 20);
      }
      done += bits;
    }
  }
}

// The odd part of the order of 2 modulo the prime p.
std::uint64_t odd_part_of_order_of_two(std::uint64_t p) {
  std::uint64_t order = p - 1;
  mpz_t m, r, two;
  mpz_init_set_ui(m, p);
  mpz_inits(r, nullptr);
  mpz_init_set_ui(two, 2);
  for (std::uint64_t q = 2; q <= order; ++q) {
    while (order % q == 0) {
      mpz_powm_ui(r, two, order / q, m);
      if (mpz_cmp_ui(r, 1) != 0) break;
      order /= q;
    }
  }
  mpz_clears(m, r, two, nullptr);
  while (order % 2 == 0) order /= 2;
  return order;
}

// Whether no prime of the fixed table divides k*2^n+1.
bool survives_fixed_sieve(std::uint64_t k, std::uint32_t n) {
  static const std::vector<std::uint32_t> fixed_primes =
      reference::odd_primes_up_to(largest_sieve_prime);
  for (std::uint32_t p : fixed_primes) {
    if (divides_candidate(p, k, n)) return false;
  }
  return true;
}

// k with p | k*2^n+1, the odd part of ord_p(2) dividing k, and no prime of
// the fixed table dividing k*2^n+1: p divides 2^(N-1)-1, so the check
// gives 1 and the survivor must go to the full test.
std::uint64_t survivor_whose_check_holds(std::uint64_t p, std::uint64_t k_min, std::uint32_t n) {
  const std::uint64_t m = odd_part_of_order_of_two(p);
  std::uint64_t k = first_multiplier(p, k_min, n);
  while (k % m != 0) k += 2 * p;  // p and m are coprime: at most m steps
  while (!survives_fixed_sieve(k, n)) k += 2 * p * m;
  return k;
}

// The deep sieve keeps a survivor that a deep prime divides when the check
// modulo that prime gives 1: its Fermat test decides, as without the deep
// sieve.
TEST(DeepSieve, KeepsDividedSurvivorsWhoseCheckGivesOne) {
  struct built { std::uint64_t p; std::uint32_t n; };
  // Primes with a small order of 2: 43, 47 and 53, from 2^43-1, 2^47-1 and
  // 2^53-1.
  const built cases[] = {{2099863, 600}, {13264529, 660}, {20394401, 640},
                         {2099863, 703}, {13264529, 577}};
  for (const built& c : cases) {
    SCOPED_TRACE("p " + std::to_string(c.p) + ", n " + std::to_string(c.n));
    const std::uint64_t k = survivor_whose_check_holds(c.p, test_support::least_k(c.n) + 6000, c.n);
    SCOPED_TRACE("k " + std::to_string(k));
    ASSERT_TRUE(divides_candidate(c.p, k, c.n));
    ASSERT_EQ(power_of_two_mod(c.p, k, c.n), 1u);
    EXPECT_FALSE(fermat_fails_mod_p(c.p, k, c.n));

    // A segment of two blocks with k in its second.
    const std::uint64_t k0 = k - block_k_span - 2000;
    deep_fixture f;
    f.deep.plan = {c.p + 1, 2};
    build_sieve_primes(*f.table, k0, c.n);
    sieve_deep_segment(f.deep, *f.table, k0, 2 * block_bits, c.n, ignore_pause, nullptr);
    EXPECT_TRUE(f.deep.needs_full_test((k - k0) / 2));
  }
}

// Ranges of up to one block get no deep primes; from two blocks on, longer
// ones get larger bounds, in segments that cover the range, each at most
// deep_segment_max_blocks long and all of one length, until the segments
// reach that length. So on every path, with the path's setup kernel.
TEST(DeepSieve, PlanGrowsTheBoundWithTheRangeWithinTheSegmentMemory) {
  for (const arith_path& path : arith_paths) {
    SCOPED_TRACE(path.name);
    EXPECT_EQ(plan_deep_sieve(0, path).bound, 0u);
    EXPECT_EQ(plan_deep_sieve(1, path).bound, 0u);
    EXPECT_EQ(plan_deep_sieve(block_bits, path).bound, 0u) << "one block pays for no deep prime";
    struct expected_plan { std::uint64_t blocks, segment_blocks; };
    const expected_plan plans[] = {{2, 2},       {64, 64},         {512, 512},
                                   {4096, 4096}, {4097, 2049},     {3 * 4096, 4096},
                                   {3 * 4096 + 1, 3073}};
    deep_sieve_plan previous;
    for (const expected_plan& e : plans) {
      SCOPED_TRACE("blocks " + std::to_string(e.blocks));
      const deep_sieve_plan plan = plan_deep_sieve(e.blocks * block_bits - 7, path);
      EXPECT_EQ(plan.segment_blocks, e.segment_blocks);
      EXPECT_EQ(plan.setup, path.deep.setup);
      EXPECT_GE(plan.bound, deep_min_bound);
      EXPECT_LE(plan.bound, deep_max_bound);
      if (plan.segment_blocks > previous.segment_blocks) {
        EXPECT_GT(plan.bound, previous.bound);
      } else if (plan.segment_blocks < previous.segment_blocks) {
        EXPECT_LT(plan.bound, previous.bound);
      }
      previous = plan;
    }
  }
}

// The bound follows the path's costs: of two paths, the one whose search
// costs more per candidate against a deep prime's setup streams more
// primes, for ranges from 2 blocks to the longest segment; equal ratios
// give equal bounds. pi(B) - pi(largest_sieve_prime) is about the ratio
// times deep_setup_share times the segment's candidates.
TEST(DeepSieve, PlanBoundFollowsThePathsCostRatio) {
  for (const std::uint64_t blocks : {std::uint64_t{2}, std::uint64_t{64}, deep_segment_max_blocks}) {
    for (const arith_path& a : arith_paths) {
      for (const arith_path& b : arith_paths) {
        SCOPED_TRACE(std::string(a.name) + " against " + b.name + ", blocks " +
                     std::to_string(blocks));
        const double ratio_a = a.deep.costs.search_ns_per_candidate / a.deep.costs.setup_ns_per_prime;
        const double ratio_b = b.deep.costs.search_ns_per_candidate / b.deep.costs.setup_ns_per_prime;
        const std::uint64_t bound_a = plan_deep_sieve(blocks * block_bits, a).bound;
        const std::uint64_t bound_b = plan_deep_sieve(blocks * block_bits, b).bound;
        if (ratio_a > ratio_b) {
          EXPECT_GT(bound_a, bound_b);
        } else if (ratio_a == ratio_b) {
          EXPECT_EQ(bound_a, bound_b);
        }
      }
    }
  }
  // The primes a segment of 64 blocks streams, against the estimate above,
  // within the 1% of the prime count's approximation; the share its pass
  // is expected to take holds the setups' share and more.
  for (const arith_path& path : arith_paths) {
    SCOPED_TRACE(path.name);
    const double candidates = static_cast<double>(64 * block_bits);
    const double expected = deep_setup_share * candidates * path.deep.costs.search_ns_per_candidate /
                            path.deep.costs.setup_ns_per_prime;
    const deep_sieve_plan plan = plan_deep_sieve(64 * block_bits, path);
    const double streamed =
        static_cast<double>(primesieve::count_primes(largest_sieve_prime + 1, plan.bound));
    EXPECT_NEAR(streamed / expected, 1.0, 0.02) << "bound " << plan.bound;
    EXPECT_GT(plan.expected_share, deep_setup_share);
    EXPECT_LT(plan.expected_share, 0.2);
  }
  for (const arith_path& path : arith_paths) {
    EXPECT_EQ(plan_deep_sieve(block_bits, path).expected_share, 0) << path.name;
  }
}

// The bound follows the search's cost per candidate: a scale of 1 is the
// path's own plan (sorvek's, whose call passes none), a cheaper search
// streams fewer primes and a dearer one more, each about scale times the
// primes of the path's plan while B stays within its limits; a scale too
// small for deep_min_bound to pay turns the sieve off, and none passes
// deep_max_bound.
TEST(DeepSieve, PlanBoundFollowsTheSearchCostPerCandidate) {
  const double scales[] = {1.0 / 4096, 1.0 / 64, 0.125, 0.5, 1, 3, 30, 1e6};
  for (const std::uint64_t blocks : {std::uint64_t{2}, std::uint64_t{64}, deep_segment_max_blocks}) {
    for (const arith_path& path : arith_paths) {
      const std::uint64_t candidates = blocks * block_bits;
      const deep_sieve_plan own = plan_deep_sieve(candidates, path);
      const deep_sieve_plan unit = plan_deep_sieve(candidates, path, deep_segment_max_blocks, 1);
      EXPECT_EQ(unit.bound, own.bound) << path.name;
      EXPECT_EQ(unit.expected_share, own.expected_share) << path.name;
      // Counted where primesieve takes well under a second.
      constexpr std::uint64_t counted_bound = std::uint64_t{1} << 33;
      const double own_primes =
          own.bound <= counted_bound
              ? static_cast<double>(primesieve::count_primes(largest_sieve_prime + 1, own.bound))
              : 0;
      std::uint64_t previous = 0;
      for (const double scale : scales) {
        SCOPED_TRACE(std::string(path.name) + ", blocks " + std::to_string(blocks) +
                     ", scale " + std::to_string(scale));
        const deep_sieve_plan plan =
            plan_deep_sieve(candidates, path, deep_segment_max_blocks, scale);
        EXPECT_EQ(plan.segment_blocks, own.segment_blocks) << "the cost moves B only";
        EXPECT_LE(plan.bound, deep_max_bound);
        EXPECT_GE(plan.bound, previous) << "a dearer search got a smaller B";
        if (plan.bound == 0) {
          EXPECT_EQ(plan.expected_share, 0);
          continue;
        }
        EXPECT_GE(plan.bound, deep_min_bound);
        if (scale < 1) {
          EXPECT_LT(plan.bound, own.bound);
        } else if (scale > 1 && own.bound < deep_max_bound) {
          EXPECT_GT(plan.bound, own.bound);
        }
        if (previous != 0 && plan.bound < deep_max_bound) {
          EXPECT_GT(plan.bound, previous);
        }
        if (plan.bound <= counted_bound && own.bound <= counted_bound) {
          const double primes = static_cast<double>(
              primesieve::count_primes(largest_sieve_prime + 1, plan.bound));
          EXPECT_NEAR(primes / (own_primes * scale), 1.0, 0.03) << "bound " << plan.bound;
        }
        previous = plan.bound;
      }
      if (blocks == 2) {
        EXPECT_EQ(plan_deep_sieve(candidates, path, deep_segment_max_blocks, scales[0]).bound, 0u)
            << path.name << ": a search this cheap pays for no deep prime in 2 blocks";
      }
    }
  }
}

// A pause that answers false ends the pass at once, so that a stopped run
// need not wait for the rest of a long one; one that answers true lets it
// finish. The 1.9 million deep primes up to 2^25 make one pause.
TEST(DeepSieve, PauseThatAnswersFalseAbandonsThePass) {
  struct pause_count {
    int calls = 0;
    int go_on_for = 0;  // calls answered true before the first false
  };
  const auto pause = [](void* context) {
    auto* c = static_cast<pause_count*>(context);
    return c->calls++ < c->go_on_for;
  };
  struct run { int go_on_for; bool complete; int calls; };
  const run runs[] = {{0, false, 1}, {1, true, 1}};
  for (const run& r : runs) {
    SCOPED_TRACE("pauses answered true: " + std::to_string(r.go_on_for));
    deep_fixture f;
    f.deep.plan = {std::uint64_t{1} << 25, 1};
    build_sieve_primes(*f.table, 1, 640);
    pause_count count{0, r.go_on_for};
    EXPECT_EQ(sieve_deep_segment(f.deep, *f.table, 1, block_bits, 640, pause, &count), r.complete);
    EXPECT_EQ(count.calls, r.calls);
  }
}

// The plan that fits a limit on the address space, found in a child given
// headroom bytes above what it has mapped: {bound, segment_blocks}, and
// whether the deep sieve holds its memory.
struct fitted_plan {
  deep_sieve_plan plan;
  bool holds_memory;
};

fitted_plan fit_under_limit(std::uint64_t candidates, std::uint64_t headroom) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    long mapped_pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &mapped_pages) != 1) _exit(2);
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(mapped_pages) * sysconf(_SC_PAGESIZE) + headroom;
    const rlimit as{limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) _exit(2);
    deep_sieve deep;
    fit_deep_sieve(deep, candidates, fastest_arith_path());
    const fitted_plan fitted{deep.plan, deep.needs_test != nullptr && deep.fixed_table != nullptr};
    _exit(write(fds[1], &fitted, sizeof fitted) == sizeof fitted ? 0 : 2);
  }
  close(fds[1]);
  fitted_plan fitted{};
  const bool read_whole = read(fds[0], &fitted, sizeof fitted) == sizeof fitted;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(read_whole && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return fitted;
}

// Under a limit the plan is the one for the longest segments, halving from
// deep_segment_max_blocks, whose bitmap (in 2 MiB pages) and table copy
// fit; with too little room, no deep sieve at all. With room to spare it
// is the plan of no limit. Nothing throws: the child exits normally.
TEST(DeepSieve, FitsTheSegmentToTheMemoryThatIsLeft) {
  if (!test_support::address_space_limits_apply()) {
    GTEST_SKIP() << "the limit would bound the tool too";
  }
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  for (const std::uint64_t blocks : {std::uint64_t{2}, std::uint64_t{8}, std::uint64_t{4096},
                                     std::uint64_t{3 * 4096 + 1}}) {
    const std::uint64_t candidates = blocks * block_bits;
    std::uint64_t previous_segment = 0;
    for (const std::uint64_t headroom : {1 * mib, 4 * mib, 12 * mib, 40 * mib, 100 * mib,
                                         400 * mib}) {
      SCOPED_TRACE("blocks " + std::to_string(blocks) + ", headroom " +
                   std::to_string(headroom / mib) + " MiB");
      const fitted_plan fitted = fit_under_limit(candidates, headroom);
      const deep_sieve_plan& plan = fitted.plan;
      if (headroom == 400 * mib) {
        const deep_sieve_plan unlimited = plan_deep_sieve(candidates, fastest_arith_path());
        EXPECT_EQ(plan.bound, unlimited.bound);
        EXPECT_EQ(plan.segment_blocks, unlimited.segment_blocks);
      }
      if (headroom >= 40 * mib) {
        EXPECT_GE(plan.bound, deep_min_bound) << "room for 1024 blocks";
      }
      if (plan.bound == 0) {
        EXPECT_FALSE(fitted.holds_memory);
        continue;
      }
      EXPECT_TRUE(fitted.holds_memory);
      // The heap may hold free memory already mapped, so a segment can pass
      // the headroom somewhat; a 128 MiB one cannot fit in 40 MiB.
      if (headroom <= 40 * mib && blocks >= deep_segment_max_blocks) {
        EXPECT_LT(plan.segment_blocks,
                  plan_deep_sieve(candidates, fastest_arith_path()).segment_blocks);
      }
      EXPECT_GE(plan.segment_blocks, previous_segment) << "more room gave shorter segments";
      previous_segment = plan.segment_blocks;
      // One of the halving plans.
      bool halving = false;
      for (std::uint64_t cap = deep_segment_max_blocks; cap >= 1; cap /= 2) {
        const deep_sieve_plan p = plan_deep_sieve(candidates, fastest_arith_path(), cap);
        halving |= p.bound == plan.bound && p.segment_blocks == plan.segment_blocks;
      }
      EXPECT_TRUE(halving);
    }
  }
}

}  // namespace
}  // namespace sorvek
