// sorvek_bench: runs the benchmarks of every module, then prints for each
// kernel and candidate how many times faster prp_test is than GMP's mpz_powm
// (per candidate, for the batched test), how a squaring compares with a
// multiplication, how the whole search (sorvek's, and sorvek-any's in each
// band it times) compares with the plain GMP one, and the IFMA squaring
// against GMP's and against its floor in cycles.
//
// Each speed-up is GMP's CPU time per test divided by sorvek's, both taken
// from this same run as the reporter receives them, so the two sides saw the
// same machine. CPU time rather than wall time, so that time spent
// descheduled on a shared machine is charged to neither side.
#include "bench_any_search.hpp"
#include "bench_band_lanes.hpp"
#include "bench_candidates.hpp"
#include "bench_ifma.hpp"
#include "bench_deep_sieve.hpp"
#include "bench_search.hpp"

#include "arith/band/band.hpp"
#include "arith/batch/lane_engine.hpp"
#include "arith/modulus.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvek {

namespace {

// The console table, and on the side each benchmark's CPU seconds per
// iteration, under the name it was registered with.
class timing_reporter : public benchmark::ConsoleReporter {
 public:
  using benchmark::ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      timings& t = timings_[run.run_name.function_name];
      if (run.run_type == Run::RT_Iteration) {
        t.repetitions.push_back(seconds);
      } else if (run.aggregate_name == "median") {
        t.median = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // CPU seconds per iteration of the named benchmark, if it ran: the median
  // over --benchmark_repetitions, which one disturbed repetition cannot
  // move. With --benchmark_report_aggregates_only only the library's median
  // arrives, and that is used instead.
  std::optional<double> cpu_seconds(const std::string& name) const {
    const auto it = timings_.find(name);
    if (it == timings_.end()) return std::nullopt;
    std::vector<double> r = it->second.repetitions;
    if (r.empty()) return it->second.median;
    std::sort(r.begin(), r.end());
    const std::size_t mid = r.size() / 2;
    return r.size() % 2 == 1 ? r[mid] : (r[mid - 1] + r[mid]) / 2;
  }

 private:
  struct timings {
    std::vector<double> repetitions;
    std::optional<double> median;
  };
  std::map<std::string, timings> timings_;
};

// Colour only on a terminal, as the library's own reporter does by default,
// so that a table piped to a file stays plain text.
benchmark::ConsoleReporter::OutputOptions console_options() {
  const char* term = std::getenv("TERM");
  const bool colour = isatty(STDOUT_FILENO) && term != nullptr && std::string(term) != "dumb";
  return colour ? benchmark::ConsoleReporter::OO_Color : benchmark::ConsoleReporter::OO_None;
}

void add_candidate_context() {
  for (const modulus_shape shape : bench_shapes) {
    const bench_candidate& c = bench_candidate_for(shape);
    benchmark::AddCustomContext(
        std::string("candidate ") + candidate_label(shape),
        "N = " + std::to_string(c.k) + "*2^" + std::to_string(c.n) + "+1, " +
            std::to_string(std::bit_width(c.k) + c.n) + " bits, prime");
  }
#ifdef ENABLE_ASSERT
  benchmark::AddCustomContext("sorvek build", "Debug: ASSERTs are compiled in, so the times "
                                              "are not those of a Release run");
#endif
}

// One line per candidate whose tests ran; nothing for a candidate that a
// --benchmark_filter left out altogether.
void print_speedups(const timing_reporter& reporter) {
  bool first = true;
  for (const char* family : {prp_test_family, prp_test_adx_family, prp_test_batch_family}) {
    // An iteration of the batched test tests a whole batch.
    const double per_iteration = family == prp_test_batch_family ? fma_intrinsics::lanes : 1;
    for (const modulus_shape shape : bench_shapes) {
      const std::string ours = bench_name(family, shape);
      const std::string theirs = bench_name(gmp_fermat_family, shape);
      auto sorvek = reporter.cpu_seconds(ours);
      if (sorvek) *sorvek /= per_iteration;
      const auto gmp = reporter.cpu_seconds(theirs);
      if (!sorvek && !gmp) continue;
      if (first) std::cout << '\n';
      first = false;
      std::cout << family << " speed vs GMP mpz_powm, " << candidate_label(shape) << ": ";
      if (sorvek && gmp && *sorvek > 0) {
        std::cout << std::fixed << std::setprecision(2) << *gmp / *sorvek << "x\n";
      } else {
        std::cout << "not measured (needs both " << ours << " and " << theirs << ")\n";
      }
    }
  }
  for (const arith_path& path : arith_paths) {
    const std::string family = prp_test_group_family(path);
    for (const modulus_shape shape : bench_shapes) {
      const auto sorvek = reporter.cpu_seconds(bench_name(family.c_str(), shape));
      const auto gmp = reporter.cpu_seconds(bench_name(gmp_fermat_family, shape));
      if (!sorvek || !gmp || *sorvek <= 0) continue;
      if (first) std::cout << '\n';
      first = false;
      // An iteration tests a whole group.
      std::cout << family << " speed vs GMP mpz_powm, " << candidate_label(shape) << ": "
                << std::fixed << std::setprecision(2) << *gmp * path.use.prp_lanes / *sorvek
                << "x\n";
    }
  }
  for (const arith_path& path : arith_paths) {
    const std::string family = whole_search_family(path);
    for (const modulus_shape shape : bench_shapes) {
      const auto sorvek = reporter.cpu_seconds(search_bench_name(family, shape));
      const auto gmp = reporter.cpu_seconds(search_bench_name(plain_gmp_search_family, shape));
      if (!sorvek || !gmp || *sorvek <= 0) continue;
      if (first) std::cout << '\n';
      first = false;
      std::cout << family << " speed vs plain GMP search, " << search_range_label(shape) << ": "
                << std::fixed << std::setprecision(2) << *gmp / *sorvek << "x\n";
    }
  }
  for (const arith_path& path : arith_paths) {
    const std::string family = any_search_family(path);
    for (const int bits : any_bench_band_bits) {
      const auto sorvek = reporter.cpu_seconds(any_bench_name(family, bits));
      const auto gmp = reporter.cpu_seconds(any_bench_name(any_plain_gmp_family, bits));
      if (!sorvek || !gmp || *sorvek <= 0) continue;
      if (first) std::cout << '\n';
      first = false;
      std::cout << family << " speed vs plain GMP search, " << bits << "-bit band: "
                << std::fixed << std::setprecision(2) << *gmp / *sorvek << "x\n";
    }
  }
}

// How long a squaring takes as a fraction of a multiplication, for each row
// of mont_sqr_families whose two benchmarks both ran.
void print_sqr_vs_mul(const timing_reporter& reporter) {
  bool first = true;
  for (const sqr_mul_families& f : mont_sqr_families) {
    const auto sqr = reporter.cpu_seconds(bench_name(f.sqr, f.shape));
    const auto mul = reporter.cpu_seconds(bench_name(f.mul, f.shape));
    if (!sqr || !mul || *mul <= 0) continue;
    if (first) std::cout << '\n';
    first = false;
    std::cout << f.sqr << " vs " << f.mul << ", " << candidate_label(f.shape) << ": "
              << std::fixed << std::setprecision(2) << *sqr / *mul << " of the time ("
              << *mul / *sqr << "x as fast)\n";
  }
}

// For each IFMA squaring row that ran: ns per candidate-squaring, how many
// times faster than the plain GMP squaring modulo the candidate of the
// same shape, and, where the core clock was timed too, its cycles against
// the floor set by the IFMA units.
void print_ifma_squares(const timing_reporter& reporter) {
  constexpr double chain = ifma_chain_length;
  bool first = true;
  const auto cycle = reporter.cpu_seconds(cycle_clock_bench);
  for (const ifma_square_row& row : ifma_square_rows) {
    const std::string name = ifma_square_bench_name(row);
    const auto ifma = reporter.cpu_seconds(name);
    if (!ifma || *ifma <= 0) continue;
    if (first) std::cout << '\n';
    first = false;
    const double per_square = *ifma / (chain * row.lanes);
    std::cout << name << ": " << std::fixed << std::setprecision(2) << per_square * 1e9
              << " ns per candidate-squaring";
    const std::string gmp_name = bench_name(gmp_square_family, shape_for(row.n));
    if (const auto gmp = reporter.cpu_seconds(gmp_name)) {
      std::cout << ", " << *gmp / chain / per_square << "x as fast as " << gmp_name;
    }
    if (cycle && *cycle > 0) {
      const double cycles = per_square / (*cycle / cycle_clock_adds);
      const double floor = static_cast<double>(ifma_ops_per_square(row.k_digits)) /
                           ifma_ops_per_cycle / row.lanes;
      std::cout << "; " << cycles << " cycles against the IFMA floor of " << floor << " ("
                << cycles / floor << "x)";
    }
    std::cout << '\n';
  }
}

// For each band lane squaring row that ran: ns per candidate-squaring and
// how many times faster than GMP's squaring modulo the same N.
void print_band_lane_squares(const timing_reporter& reporter) {
  bool first = true;
  for (const bool ifma : {true, false}) {
    for (const int L : band_square_limbs) {
      const int bits = band::bits_of_band(L);
      const std::string name = ifma ? band_ifma_square_name(bits) : band_fma_square_name(bits);
      const auto lanes = reporter.cpu_seconds(name);
      const auto gmp = reporter.cpu_seconds(band_mpz_square_name(bits));
      if (!lanes || *lanes <= 0) continue;
      if (first) std::cout << '\n';
      first = false;
      const int lane_count = ifma ? band_lanes_for(L) : fma_band_lanes_for(L);
      const double per_square = *lanes / (band_square_chain * lane_count);
      std::cout << name << ": " << std::fixed << std::setprecision(2) << per_square * 1e9
                << " ns per candidate-squaring";
      if (gmp) {
        std::cout << ", " << *gmp / band_square_chain / per_square << "x as fast as "
                  << band_mpz_square_name(bits);
      }
      std::cout << '\n';
    }
  }
}

// The whole search with the deep sieve against the same search without it,
// for each range length whose two sides both ran.
void print_deep_gains(const timing_reporter& reporter) {
  bool first = true;
  for (const std::uint64_t blocks : deep_bench_blocks()) {
    for (const modulus_shape shape : bench_shapes) {
      const auto with = reporter.cpu_seconds(deep_bench_name(deep_search_family, blocks, shape));
      const auto without =
          reporter.cpu_seconds(deep_bench_name(no_deep_search_family, blocks, shape));
      if (!with || !without || *with <= 0) continue;
      if (first) std::cout << '\n';
      first = false;
      std::cout << "whole search with the deep sieve vs without, " << blocks << " blocks, "
                << search_range_label(shape) << ": " << std::fixed << std::setprecision(2)
                << *without / *with << "x\n";
    }
  }
  print_paired_deep_gains();
}

}  // namespace

}  // namespace sorvek

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Searches for and checks both candidates before the first timing.
  sorvek::add_candidate_context();

  sorvek::timing_reporter reporter(sorvek::console_options());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  sorvek::print_speedups(reporter);
  sorvek::print_sqr_vs_mul(reporter);
  sorvek::print_ifma_squares(reporter);
  sorvek::print_band_lane_squares(reporter);
  sorvek::print_deep_gains(reporter);
  benchmark::Shutdown();
  return 0;
}
