// sorvek-any as a user runs it: every band's output and factors.txt against
// the independent search (GMP's powmod and a plain sieve) over small
// ranges, ranges across a band boundary and near k = 2^64, on every path it
// has that this CPU runs; the command line at the exact limits;
// SORVEK_PATH, and the same bytes on every path; and, inside the 704-bit
// band, the output of the built sorvek byte for byte.
#include "config.hpp"
#include "driver/any_path_choice.hpp"
#include "driver/checkpoint_text.hpp"
#include "program_text.hpp"
#include "reference_factors.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace sorvek::test_support {
namespace {

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t greatest_odd_k = ~std::uint64_t{0};

program_result run_any(const std::vector<std::string>& args, const std::string& directory,
                       const std::vector<std::string>& environment = {}) {
  return run_executable(SORVEK_ANY_BINARY, args, directory, environment);
}

std::string without_progress_lines(const std::string& output) {
  static const std::regex progress_line(R"(k=[0-9]+, [0-9]+\.[0-9]{2}%, [0-9]+\.[0-9]{2} Mk/s\r)");
  return std::regex_replace(output, progress_line, "");
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// The band of k*2^n+1 from its bit count, by GMP: ceil(bits(k*2^n)/64).
int band_by_gmp(std::uint64_t k, std::uint32_t n) {
  mpz_value N;
  set_candidate(N.v, k, n);
  mpz_sub_ui(N.v, N.v, 1);
  return static_cast<int>((mpz_sizeinbase(N.v, 2) + 63) / 64);
}

struct band_case {
  std::uint64_t first_k, last_k;  // both odd
  std::uint32_t n;
  bool holds_factor;  // chosen around a factor: the reference must find one
  std::string what;
};

void PrintTo(const band_case& c, std::ostream* os) { *os << c.what; }

// A range of `count` odd k from first_k.
band_case range_of(std::uint64_t first_k, std::uint64_t count, std::uint32_t n, bool factor,
                   const std::string& what) {
  return {first_k, first_k + 2 * (count - 1), n, factor, what};
}

// For each band L of 2 to 32 limbs, 100 odd k at the first and the last n
// of both shapes: the two-limb shape from n = 64L-127, where k needs its
// top bit, to n = 64L-65; the one-limb shape from n = 64L-64 to 64L-1,
// where only k = 1 is left.
std::vector<band_case> band_edge_cases() {
  std::vector<band_case> cases;
  for (std::uint32_t L = 2; L <= 32; ++L) {
    const std::string band = "band " + std::to_string(64 * L) + ", ";
    cases.push_back(range_of(top_bit + 1, 100, 64 * L - 127, false, band + "first two-limb n"));
    cases.push_back(range_of(3, 100, 64 * L - 65, false, band + "last two-limb n"));
    cases.push_back(range_of(1, 100, 64 * L - 64, false, band + "first one-limb n"));
    cases.push_back(range_of(1, 1, 64 * L - 1, false, band + "last one-limb n"));
  }
  return cases;
}

// Ranges of 41 odd k around a factor, the one of least k that sorvek-any
// finds for k < 30000 at the band's last two-limb or first one-limb n,
// wherever there is one: they take the pair screen and confirm_divisor
// through both shapes and most sizes.
std::vector<band_case> factor_cases() {
  struct factor_at {
    std::uint64_t k;
    std::uint32_t n;
  };
  const factor_at factors[] = {
      {9, 63},     {25, 64},    {5, 127},    {21, 128},   {641, 191},  {211, 192},
      {2151, 255}, {497, 319},  {7, 320},    {81, 447},   {25, 448},   {1869, 511},
      {2863, 512}, {2637, 576}, {141, 640},  {3715, 768}, {75, 831},   {135, 895},
      {1147, 896}, {1935, 1088}, {957, 1152}, {1367, 1279}, {25, 1280}, {329, 1599},
      {6687, 1727},
  };
  std::vector<band_case> cases;
  for (const factor_at& f : factors) {
    // Clipped at the band's least k: 3 below the one-limb shape's n.
    const std::uint64_t least = f.n % 64 == 0 ? 1 : 3;
    const std::uint64_t first = f.k > least + 40 ? f.k - 40 : least;
    cases.push_back(range_of(first, 41, f.n, true,
                             "factor " + std::to_string(f.k) + "*2^" + std::to_string(f.n) + "+1"));
  }
  return cases;
}

// Ranges across a band boundary, one Searching line and summary for both
// bands, and ranges at the largest k.
std::vector<band_case> crossing_and_top_cases() {
  return {
      // k of 10 bits in band L, of 11 bits in band L+1 (64L-10 = n): 256
      // odd k below the boundary, 512 above it.
      range_of(513, 768, 118, false, "bands 128 and 192"),
      range_of(513, 768, 630, false, "bands 640 and 704"),
      range_of(513, 768, 694, false, "bands 704 and 768"),
      range_of(513, 768, 1974, false, "bands 1984 and 2048"),
      // k of 1 and 2 bits: the last n of a band and the next band's first.
      range_of(1, 2, 703, false, "k = 1 at 2^703, k = 3 in band 768"),
      range_of(greatest_odd_k - 198, 100, 1, false, "k below 2^64, n = 1"),
      range_of(greatest_odd_k - 198, 100, 64, false, "k below 2^64, band 128, one limb"),
      range_of(greatest_odd_k - 198, 100, 1984, false, "k below 2^64, band 2048"),
      // Band 128 about the IFMA engine's digit width: below 52 its lanes do
      // not take n and the portable tests run instead.
      range_of((std::uint64_t{1} << 24) + 1, 300, 40, false, "band 128, n = 40"),
      range_of((std::uint64_t{1} << 13) + 1, 300, 51, false, "band 128, n = 51"),
      range_of((std::uint64_t{1} << 12) + 1, 300, 52, false, "band 128, n = 52"),
  };
}

// The bits the first line names: one band, or "B1- and B2".
std::string bits_text(const band_case& c) {
  const int lower = band_by_gmp(c.first_k, c.n);
  const int upper = band_by_gmp(c.last_k, c.n);
  return lower == upper ? std::to_string(64 * lower)
                        : std::to_string(64 * lower) + "- and " + std::to_string(64 * upper);
}

class AnyBandSearch : public ::testing::TestWithParam<band_case> {};

TEST_P(AnyBandSearch, PrintsAndRecordsExactlyTheReferenceFactors) {
  const band_case& c = GetParam();
  const int lower = band_by_gmp(c.first_k, c.n);
  ASSERT_GE(lower, 2);
  ASSERT_LE(band_by_gmp(c.last_k, c.n), 32);
  const reference::search_outcome expected =
      reference::search(c.first_k, c.last_k, c.n, largest_sieve_prime);
  if (c.holds_factor) {
    ASSERT_FALSE(expected.factor_lines.empty()) << "a range chosen to hold a factor has none";
  }
  // Every path prints the same bytes: the reference's.
  for (const arith_path* p : arith_paths_of_this_cpu()) {
    if (!any_has_path(*p)) continue;
    SCOPED_TRACE(std::string("SORVEK_PATH=") + p->name);
    const scratch_directory directory;
    const program_result result = run_any(
        {std::to_string(c.first_k), std::to_string(c.last_k), std::to_string(c.n)},
        directory.path(), {std::string("SORVEK_PATH=") + p->name});
    const reference::counts& counts = expected.counts;
    EXPECT_EQ(without_progress_lines(result.output),
              start_up_text(c.first_k, c.last_k, c.n, bits_text(c)) +
                  factor_report_text(expected.factor_lines) +
                  summary_text(counts.total, counts.sieve_survivors, counts.prp_count));
    if (expected.factor_lines.empty()) {
      EXPECT_FALSE(std::filesystem::exists(directory.file("factors.txt")));
    } else {
      EXPECT_EQ(directory.read("factors.txt"), joined(expected.factor_lines));
    }
    EXPECT_EQ(result.error_output, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBandsEdges, AnyBandSearch, ::testing::ValuesIn(band_edge_cases()));
INSTANTIATE_TEST_SUITE_P(Factors, AnyBandSearch, ::testing::ValuesIn(factor_cases()));
INSTANTIATE_TEST_SUITE_P(CrossingsAndTop, AnyBandSearch,
                         ::testing::ValuesIn(crossing_and_top_cases()));

// Inside the 704-bit band sorvek-any is sorvek: the same bytes on standard
// output and standard error, the same exit status and factors.txt.
struct same_case {
  std::vector<std::string> args;
  const char* what;
};

void PrintTo(const same_case& c, std::ostream* os) { *os << c.what; }

class AnySameAsSorvek : public ::testing::TestWithParam<same_case> {};

TEST_P(AnySameAsSorvek, PrintsWhatSorvekPrints) {
  const same_case& c = GetParam();
  const scratch_directory any_directory, sorvek_directory;
  const program_result any = run_any(c.args, any_directory.path());
  const program_result sorvek = run_executable(SORVEK_BINARY, c.args, sorvek_directory.path());
  EXPECT_EQ(without_progress_lines(any.output), without_progress_lines(sorvek.output));
  EXPECT_EQ(any.error_output, sorvek.error_output);
  EXPECT_EQ(any.exit_status, sorvek.exit_status);
  EXPECT_EQ(any.exit_status, 0);
  const bool has_factors = std::filesystem::exists(sorvek_directory.file("factors.txt"));
  ASSERT_EQ(std::filesystem::exists(any_directory.file("factors.txt")), has_factors);
  if (has_factors) {
    EXPECT_EQ(any_directory.read("factors.txt"), sorvek_directory.read("factors.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Band704, AnySameAsSorvek,
    ::testing::Values(same_case{{"1", "29999", "649"}, "a k with six result lines"},
                      same_case{{"1", "9999", "640"}, "the first one-limb n"},
                      same_case{{"0x3e1", "19999", "635"}, "two-limb shape, hexadecimal k0"},
                      same_case{{"891", "891", "664"}, "the one-base form"},
                      same_case{{"1", "1", "703"}, "the last n, whose only k is 1"},
                      same_case{{"0x8000000000000000", "0x80000000000000ff", "577"},
                                "the first n, k from its top bit"},
                      same_case{{"2", "2", "640"}, "the empty range of an even k0 = k1"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The command line at the limits' exact boundaries, 2^64 and 2^2048, and
// the words besides a range.
struct command_case {
  std::vector<std::string> args;
  std::string output;  // the whole of standard output, or "" for a search
  const char* what;
};

void PrintTo(const command_case& c, std::ostream* os) { *os << c.what; }

class AnyCommandLine : public ::testing::TestWithParam<command_case> {};

TEST_P(AnyCommandLine, AnswersAsSorvekDoesWithItsOwnLimits) {
  const command_case& c = GetParam();
  const scratch_directory directory;
  const program_result result = run_any(c.args, directory.path());
  EXPECT_EQ(result.error_output, "");
  if (c.output.empty()) {
    // Accepted: a search of the range, to its summary.
    EXPECT_NE(result.output.find("\n100.00% total candidates ("), std::string::npos);
    EXPECT_EQ(result.exit_status, 0);
  } else {
    EXPECT_EQ(result.output, c.output);
    const bool information = c.args.size() == 1;
    EXPECT_EQ(result.exit_status, information ? 0 : 1);
  }
}

const std::string two_to_63 = "9223372036854775808";

INSTANTIATE_TEST_SUITE_P(
    Limits, AnyCommandLine,
    ::testing::Values(
        // 2^64: 2^63*2+1 rounds to k0' = 2^63+1 and N = 2^64+3.
        command_case{{two_to_63, two_to_63, "1"}, "", "k0' = 2^63+1 at n = 1"},
        command_case{{"9223372036854775807", two_to_63, "1"}, any_limits_text(),
                     "N = 2^64-1"},
        command_case{{"1", "1", "64"}, "", "N = 2^64+1"},
        command_case{{"1", "1", "63"}, any_limits_text(), "N = 2^63+1"},
        command_case{{"2", "3", "63"}, "", "k0' = 3 at n = 63"},
        command_case{{"1", "1", "0"}, any_usage_text(), "n = 0"},
        // 2^2048.
        command_case{{"1", "1", "2047"}, "", "N = 2^2047+1"},
        command_case{{"1", "2", "2047"}, "", "k1 = 2 rounds down to 1"},
        command_case{{"1", "3", "2047"}, any_limits_text(), "N = 3*2^2047+1"},
        command_case{{"1", "1", "2048"}, any_limits_text(), "N = 2^2048+1"},
        command_case{{"18446744073709551613", "18446744073709551615", "1984"}, "",
                     "k1 = 2^64-1 at n = 1984"},
        command_case{{"1", "18446744073709551615", "1985"}, any_limits_text(),
                     "k1 = 2^64-1 at n = 1985"},
        command_case{{"1", "1", "4294967295"}, any_limits_text(), "the largest n"},
        command_case{{"1", "1", "4294967296"}, any_limits_text(), "n too large for its type"},
        // A band edge: 2^703+1 in band 704, 3*2^703+1 in band 768.
        command_case{{"1", "1", "703"}, "", "the top of band 704"},
        command_case{{"3", "3", "703"}, "", "the bottom of band 768"},
        // Empty ranges of an even k0 = k1; the second's k0' = 2^63+1 is past
        // 2^2048, its k1' = 2^63-1 at it.
        command_case{{"2", "2", "100"}, "", "an empty range"},
        command_case{{two_to_63, two_to_63, "1985"}, "", "an empty range at 2^2048"},
        command_case{{"3", "1", "640"}, any_usage_text(), "k0 > k1"},
        command_case{{"1", "1"}, any_usage_text(), "too few arguments"},
        command_case{{"1", "x", "100"}, any_usage_text() + "Not a number: `x'.\n",
                     "not a number"},
        command_case{{"--help"}, any_help_text(), "--help"},
        command_case{{"--version"}, any_version_text(), "--version"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The paths sorvek-any has that this CPU runs, as its refusals list them.
std::string any_paths_here() {
  std::string names;
  for (const arith_path* p : arith_paths_of_this_cpu()) {
    if (!any_has_path(*p)) continue;
    names += names.empty() ? "" : ", ";
    names += p->name;
  }
  return names;
}

// SORVEK_PATH names a path sorvek-any has and this CPU runs, or is refused
// before any work; a checkpoint is kept as sorvek keeps it, or its name
// refused as sorvek refuses it.
struct environment_case {
  std::string setting;
  std::string error_output;  // "" when the search runs
};

void PrintTo(const environment_case& c, std::ostream* os) { *os << c.setting; }

class AnyEnvironment : public ::testing::TestWithParam<environment_case> {};

TEST_P(AnyEnvironment, RunsThePathOrRefusesBeforeAnyWork) {
  const environment_case& c = GetParam();
  const scratch_directory directory;
  const program_result result = run_any({"361", "361", "100"}, directory.path(), {c.setting});
  EXPECT_EQ(result.error_output, c.error_output);
  if (c.error_output.empty()) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(directory.read("factors.txt"), "361*2^100+1 | 5^2^99+1\n");
    EXPECT_FALSE(std::filesystem::exists(directory.file("state")));  // removed at the end
  } else {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(std::filesystem::exists(directory.file("factors.txt")));
  }
}

std::vector<environment_case> environment_cases() {
  std::vector<environment_case> cases = {
      {"SORVEK_PATH=portable", ""},
      {"SORVEK_PATH=", ""},
      {"SORVEK_PATH=fast", "sorvek-any: SORVEK_PATH=fast names no arithmetic path; the paths "
                           "here are " + any_paths_here() + "\n"},
      // A checkpoint, as sorvek keeps it, signed with sorvek-any's name.
      {"SORVEK_CHECKPOINT=state", ""},
      {"SORVEK_CHECKPOINT=", "sorvek-any: SORVEK_CHECKPOINT is empty; it must name a file.\n"},
      {"SORVEK_CHECKPOINT=factors.txt",
       "sorvek-any: SORVEK_CHECKPOINT=factors.txt names factors.txt, which holds the factors.\n"},
  };
  for (const arith_path& p : arith_paths) {
    if (&p == &portable_path) continue;
    const std::string setting = std::string("SORVEK_PATH=") + p.name;
    const std::string refused = "sorvek-any: " + setting;
    const std::string tail = "; the paths here are " + any_paths_here() + "\n";
    if (!any_has_path(p)) {
      cases.push_back({setting, refused + " names a path sorvek-any does not have yet" + tail});
    } else if (!path_runs_here(p)) {
      cases.push_back({setting, refused + " needs what this CPU or its operating system lacks" +
                                    tail});
    } else {
      cases.push_back({setting, ""});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Settings, AnyEnvironment, ::testing::ValuesIn(environment_cases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Every path that sorvek-any has and this CPU runs prints what the portable
// path prints, byte for byte, and records the same factors: ranges of both
// shapes with factors in them, band 2's two-limb shape, a range across a
// band boundary and the top of k.
struct paths_case {
  std::vector<std::string> args;
  const char* what;
};

void PrintTo(const paths_case& c, std::ostream* os) { *os << c.what; }

class AnyPaths : public ::testing::TestWithParam<paths_case> {};

TEST_P(AnyPaths, EveryPathPrintsWhatThePortablePathPrints) {
  const paths_case& c = GetParam();
  const scratch_directory portable_directory;
  const program_result portable =
      run_any(c.args, portable_directory.path(), {"SORVEK_PATH=portable"});
  ASSERT_EQ(portable.exit_status, 0);
  int compared = 0;
  for (const arith_path* p : arith_paths_of_this_cpu()) {
    if (p == &portable_path || !any_has_path(*p)) continue;
    SCOPED_TRACE(p->name);
    const scratch_directory directory;
    const program_result got =
        run_any(c.args, directory.path(), {std::string("SORVEK_PATH=") + p->name});
    EXPECT_EQ(without_progress_lines(got.output), without_progress_lines(portable.output));
    EXPECT_EQ(got.error_output, portable.error_output);
    EXPECT_EQ(got.exit_status, portable.exit_status);
    const bool has_factors = std::filesystem::exists(portable_directory.file("factors.txt"));
    ASSERT_EQ(std::filesystem::exists(directory.file("factors.txt")), has_factors);
    if (has_factors) {
      EXPECT_EQ(directory.read("factors.txt"), portable_directory.read("factors.txt"));
    }
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "this CPU runs no path of sorvek-any but portable";
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AnyPaths,
    ::testing::Values(
        paths_case{{"3", "9999", "63"}, "band 128, two-limb shape, factors"},
        paths_case{{"1", "4999", "64"}, "band 128, one-limb shape, factors"},
        paths_case{{"1", "3999", "191"}, "band 192, two-limb shape, factor 641"},
        paths_case{{"1", "3999", "448"}, "band 512, one-limb shape, factor 25"},
        paths_case{{"1", "5999", "640"}, "band 704, one-limb shape, factor 141"},
        paths_case{{"3601", "3799", "768"}, "band 832, one-limb shape, factor 3715"},
        paths_case{{"1201", "1399", "1279"}, "band 1344, two-limb shape, factor 1367"},
        paths_case{{"513", "1999", "694"}, "bands 704 and 768"},
        paths_case{{"0xffffffffffffff39", "0xffffffffffffffff", "1984"}, "k below 2^64, band 2048"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The four summary counts of an output, in their order.
std::vector<std::uint64_t> summary_counts(const std::string& output) {
  std::vector<std::uint64_t> counts;
  const std::regex count(R"(\(([0-9]+)\)\.\n)");
  for (std::sregex_iterator m(output.begin(), output.end(), count), end; m != end; ++m) {
    counts.push_back(std::stoull((*m)[1]));
  }
  return counts;
}

// A run resumed from a checkpoint at a block boundary, the end of the
// first of four blocks: after the start-up lines and "Resuming at", the
// result lines past that boundary and the summary of the whole range;
// factors.txt that of one uninterrupted run. The checkpoint holds the counts of a run
// over the first block alone, as a stopped run would have saved them.
TEST(AnyCheckpoint, AResumedRunEndsAsTheUninterruptedOne) {
  const std::uint64_t k1 = 4 * block_k_span - 1;
  const std::uint64_t next_k = 1 + block_k_span;
  const std::vector<std::string> whole = {"1", std::to_string(k1), "100"};
  const scratch_directory whole_directory;
  const scratch_directory directory;
  const program_result uninterrupted = run_any(whole, whole_directory.path());
  const program_result first_block = run_any({"1", std::to_string(next_k - 2), "100"},
                                             directory.path());
  ASSERT_EQ(uninterrupted.exit_status, 0);
  ASSERT_EQ(first_block.exit_status, 0);
  const std::vector<std::uint64_t> counts = summary_counts(first_block.output);
  ASSERT_EQ(counts.size(), 4u);
  checkpoint_state state;
  state.range = {1, k1, 100};
  state.next_k = next_k;
  state.sieve_survivors = counts[0] - counts[1];
  state.prp_count = counts[3];
  state.factors.reported = std::count(first_block.output.begin(), first_block.output.end(), '|');
  state.factors_offset = directory.read("factors.txt").size();
  std::ofstream(directory.file("cp")) << format_checkpoint(state);

  const program_result resumed = run_any(whole, directory.path(), {"SORVEK_CHECKPOINT=cp"});
  EXPECT_EQ(resumed.exit_status, 0) << resumed.error_output;
  EXPECT_EQ(resumed.error_output, "");
  // The start-up lines, then what the whole run printed from k = next_k on.
  std::string expected;
  std::istringstream lines(uninterrupted.output);
  int line_number = 0;
  for (std::string line; std::getline(lines, line); ++line_number) {
    // A result line comes after the blanking of a progress line.
    const std::string shown = line.substr(line.rfind('\r') + 1);
    const bool result = shown.find(" | ") != std::string::npos;
    if (line_number < 3) {
      expected += line + "\n";
      if (line_number == 2) {
        expected += "Resuming at k=" + std::to_string(next_k) + ", 25.00% searched.\n";
      }
    } else if (!result || std::stoull(shown) >= next_k) {
      expected += line + "\n";
    }
  }
  EXPECT_EQ(resumed.output, expected);
  EXPECT_NE(expected.find("556777*2^100+1"), std::string::npos);  // a line past next_k
  EXPECT_EQ(directory.read("factors.txt"), whole_directory.read("factors.txt"));
  EXPECT_FALSE(std::filesystem::exists(directory.file("cp")));  // removed at the end
}

}  // namespace
}  // namespace sorvek::test_support
