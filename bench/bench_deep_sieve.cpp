// The deep sieve: what a deep prime costs to set up in a segment, and the
// whole search over ranges of several lengths with the deep sieve planned
// as a run plans it, against the same search with it off, in this run.
//
// The two sides run one after the other, and also side by side in two
// threads (whole_search_paired): on a shared machine the load drifts over
// minutes, and two searches that run at the same time see the same drift.
// There each side's time is its thread's CPU time; the deep side, done
// first, keeps searching single blocks until the other ends, so that the
// other's last minutes run beside the same load as the rest.
//
// The ranges start at k = 2^58+1 (n = 600) and 2^40+1 (n = 660), where a
// factor is unlikely; the two sides must count alike, and a range holding
// a factor would print it, so the counts are checked after each run.
#include "bench_deep_sieve.hpp"

#include "bench_candidates.hpp"
#include "bench_search.hpp"
#include "driver/search_loop.hpp"

#include <benchmark/benchmark.h>
#include <primesieve.hpp>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace sorvek {

std::vector<std::uint64_t> deep_bench_blocks() {
  const char* text = std::getenv("SORVEK_BENCH_DEEP_BLOCKS");
  std::vector<std::uint64_t> blocks;
  std::istringstream in(text ? text : "16,128");
  for (std::string item; std::getline(in, item, ',');) {
    const std::uint64_t b = std::strtoull(item.c_str(), nullptr, 10);
    if (b == 0) bench_fail("SORVEK_BENCH_DEEP_BLOCKS must list block counts above 0");
    blocks.push_back(b);
  }
  return blocks;
}

namespace {

search_range deep_bench_range(modulus_shape shape, std::uint64_t blocks) {
  const std::uint64_t k0 = shape == modulus_shape::two_limb ? (std::uint64_t{1} << 58) + 1
                                                            : (std::uint64_t{1} << 40) + 1;
  const std::uint32_t n = shape == modulus_shape::two_limb ? 600 : 660;
  return {k0, k0 + blocks * block_k_span - 2, n};
}

// Setting up the deep primes up to 2^30 over a one-block segment by one
// setup kernel: the time is almost all setups, so ns per prime is the time
// over their number.
template <modulus_shape shape>
void bm_deep_setup(benchmark::State& state, deep_setup_kernel kernel) {
  const search_range range = deep_bench_range(shape, 1);
  auto table = std::make_unique<sieve_table>();
  build_sieve_primes(*table, range.k0, range.n);
  deep_sieve deep;
  deep.plan = {std::uint64_t{1} << 30, 1, kernel};
  for (auto _ : state) {
    sieve_deep_segment(deep, *table, range.k0, block_bits, range.n, [](void*) { return true; }, nullptr);
  }
  // pi(2^30) - pi(1742539)
  const double primes = 54400028.0 - 131073.0;
  // Shown as seconds per prime, with an SI prefix.
  state.counters["per_prime"] = benchmark::Counter(
      primes * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One pass over the longest segment with the largest bound a plan chooses,
// the pass that stalls a run the longest: its time, the longest stretch
// between two chances to print a progress line (from the start, between
// pauses, to the end), which must stay within one progress period, and the
// process's peak resident memory afterwards.
struct pause_clock {
  std::chrono::steady_clock::time_point last;
  double longest_gap = 0;
  double total = 0;  // seconds of every pass

  void note() {
    const auto now = std::chrono::steady_clock::now();
    longest_gap = std::max(longest_gap, std::chrono::duration<double>(now - last).count());
    last = now;
  }
};

// VmHWM from /proc/self/status, in MiB; 0 where there is none.
double peak_resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  return 0;
}

template <modulus_shape shape>
void bm_deep_longest_pass(benchmark::State& state, deep_setup_kernel kernel) {
  const std::uint64_t bits = deep_segment_max_blocks * block_bits;
  const search_range range = deep_bench_range(shape, deep_segment_max_blocks);
  auto table = std::make_unique<sieve_table>();
  build_sieve_primes(*table, range.k0, range.n);
  deep_sieve deep;
  // The fastest path's plan for every kernel, so that each streams the
  // same primes.
  deep.plan = plan_deep_sieve(bits, fastest_arith_path());
  deep.plan.setup = kernel;
  if (deep.plan.segment_blocks != deep_segment_max_blocks) {
    bench_fail("the plan for the longest segment splits it");
  }
  pause_clock clock;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    clock.last = start;
    sieve_deep_segment(deep, *table, range.k0, bits, range.n,
                       [](void* c) {
                         static_cast<pause_clock*>(c)->note();
                         return true;
                       }, &clock);
    clock.note();
    clock.total += std::chrono::duration<double>(clock.last - start).count();
  }
  state.counters["bound_log2"] = std::log2(static_cast<double>(deep.plan.bound));
  // The pass's time over the deep primes it streamed, strikes into 128 MiB
  // and the fixed pass included: less the setups, what deep_strike_ns is
  // fitted to.
  state.counters["per_prime"] = benchmark::Counter(
      static_cast<double>(primesieve::count_primes(largest_sieve_prime + 1, deep.plan.bound)) *
          static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The pass against the search time the fastest path's plan expects of
  // the segment, beside the share the plan expects the pass to take.
  const double search_seconds = static_cast<double>(bits) *
                                fastest_arith_path().deep.costs.search_ns_per_candidate * 1e-9;
  state.counters["share"] = clock.total / static_cast<double>(state.iterations()) / search_seconds;
  state.counters["planned_share"] = deep.plan.expected_share;
  state.counters["longest_gap_s"] = clock.longest_gap;
  state.counters["peak_rss_mib"] = peak_resident_mib();
}

// The counts of each range, from whichever side ran first.
std::map<std::string, search_counts>& counts_of_ranges() {
  static std::map<std::string, search_counts> counts;
  return counts;
}

template <modulus_shape shape, bool deep>
void bm_search(benchmark::State& state, std::uint64_t blocks) {
  const search_range range = deep_bench_range(shape, blocks);
  const auto s = std::make_unique<search_state>();
  prepare_base_powers(s->powers, range.k0, range.n);
  const std::uint64_t candidates = (range.k1 - range.k0) / 2 + 1;
  for (auto _ : state) {
    state.PauseTiming();
    build_sieve_primes(s->sieve_primes, range.k0, range.n);
    s->deep.plan = deep ? plan_deep_sieve(candidates, fastest_arith_path()) : deep_sieve_plan{};
    state.ResumeTiming();
    const search_counts got = search_blocks(*s, range, fastest_arith_path());
    const std::string key = deep_bench_name("", blocks, shape);
    auto [it, first] = counts_of_ranges().try_emplace(key, got);
    if (!first && (it->second.prp_count != got.prp_count ||
                   it->second.sieve_survivors != got.sieve_survivors)) {
      bench_fail("the searches with and without the deep sieve count differently");
    }
    if (got.factors.reported != 0) bench_fail("a deep-sieve benchmark range holds a factor");
  }
  state.counters["bound_log2"] = deep ? std::log2(static_cast<double>(s->deep.plan.bound)) : 0;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * candidates));
}

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A search state ready for range, with the deep sieve planned or off.
std::unique_ptr<search_state> prepared_state(const search_range& range, bool deep) {
  auto s = std::make_unique<search_state>();
  prepare_base_powers(s->powers, range.k0, range.n);
  build_sieve_primes(s->sieve_primes, range.k0, range.n);
  s->deep.plan =
      deep ? plan_deep_sieve((range.k1 - range.k0) / 2 + 1, fastest_arith_path()) : deep_sieve_plan{};
  return s;
}

struct paired_gain {
  std::string name;
  double gain;
};

std::vector<paired_gain>& paired_gains() {
  static std::vector<paired_gain> gains;
  return gains;
}

template <modulus_shape shape>
void bm_paired(benchmark::State& state, std::uint64_t blocks) {
  const search_range range = deep_bench_range(shape, blocks);
  for (auto _ : state) {
    const auto with = prepared_state(range, true);
    const auto without = prepared_state(range, false);
    std::atomic<bool> baseline_done{false};
    double with_seconds = 0, without_seconds = 0;
    search_counts with_counts{}, without_counts{};
    std::thread baseline([&] {
      const double t0 = thread_cpu_seconds();
      without_counts = search_blocks(*without, range, fastest_arith_path());
      without_seconds = thread_cpu_seconds() - t0;
      baseline_done = true;
    });
    const double t0 = thread_cpu_seconds();
    with_counts = search_blocks(*with, range, fastest_arith_path());
    with_seconds = thread_cpu_seconds() - t0;
    // Keeps the other side's company: one block at a time, no deep sieve.
    const auto filler = prepared_state({range.k0, range.k0 + block_k_span - 2, range.n}, false);
    while (!baseline_done) {
      build_sieve_primes(filler->sieve_primes, range.k0, range.n);
      search_blocks(*filler, {range.k0, range.k0 + block_k_span - 2, range.n},
                    fastest_arith_path());
    }
    baseline.join();
    if (with_counts.prp_count != without_counts.prp_count ||
        with_counts.sieve_survivors != without_counts.sieve_survivors) {
      bench_fail("the searches with and without the deep sieve count differently");
    }
    if (with_counts.factors.reported != 0) bench_fail("a deep-sieve benchmark range holds a factor");
    state.counters["with_s"] = with_seconds;
    state.counters["without_s"] = without_seconds;
    state.counters["gain"] = without_seconds / with_seconds;
    paired_gains().push_back(
        {std::to_string(blocks) + " blocks, " + search_range_label(shape), without_seconds / with_seconds});
  }
  state.counters["bound_log2"] =
      std::log2(static_cast<double>(
          plan_deep_sieve((range.k1 - range.k0) / 2 + 1, fastest_arith_path()).bound));
}

void register_deep_benchmarks() {
  for (const modulus_shape shape : {modulus_shape::two_limb, modulus_shape::one_limb}) {
    const bool two = shape == modulus_shape::two_limb;
    // Each setup kernel of a path this CPU runs, the scalar one first.
    std::vector<deep_setup_kernel> kernels;
    for (const arith_path* path : arith_paths_of_this_cpu()) {
      if (std::find(kernels.begin(), kernels.end(), path->deep.setup) == kernels.end()) {
        kernels.push_back(path->deep.setup);
      }
    }
    for (const deep_setup_kernel kernel : kernels) {
      const std::string suffix = std::string(two ? "/n600/" : "/n660/") +
                                 (kernel == deep_setup_kernel::scalar ? "scalar" : "avx512_ifma");
      benchmark::RegisterBenchmark(
          (deep_setup_family + suffix).c_str(),
          two ? bm_deep_setup<modulus_shape::two_limb> : bm_deep_setup<modulus_shape::one_limb>,
          kernel)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(
          (deep_pass_family + suffix).c_str(),
          two ? bm_deep_longest_pass<modulus_shape::two_limb>
              : bm_deep_longest_pass<modulus_shape::one_limb>,
          kernel)
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kSecond);
    }
    for (const std::uint64_t blocks : deep_bench_blocks()) {
      for (const bool deep : {false, true}) {
        auto* fn = two ? (deep ? bm_search<modulus_shape::two_limb, true>
                               : bm_search<modulus_shape::two_limb, false>)
                       : (deep ? bm_search<modulus_shape::one_limb, true>
                               : bm_search<modulus_shape::one_limb, false>);
        benchmark::RegisterBenchmark(
            deep_bench_name(deep ? deep_search_family : no_deep_search_family, blocks, shape)
                .c_str(),
            fn, blocks)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
      }
      benchmark::RegisterBenchmark(
          deep_bench_name(paired_search_family, blocks, shape).c_str(),
          two ? bm_paired<modulus_shape::two_limb> : bm_paired<modulus_shape::one_limb>, blocks)
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kSecond);
    }
  }
}

const bool registered = (register_deep_benchmarks(), true);

}  // namespace

void print_paired_deep_gains() {
  for (const paired_gain& g : paired_gains()) {
    std::printf("whole search with the deep sieve vs without, side by side, %s: %.2fx\n",
                g.name.c_str(), g.gain);
  }
}

}  // namespace sorvek
