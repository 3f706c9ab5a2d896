// The command line, judged by the built binary: what it prints for each kind
// of argument list and the exit status it ends with.
#include "config.hpp"
#include "program_text.hpp"
#include "reference_factors.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvek::test_support {
namespace {

enum class answer { usage, limits, not_a_number, search, help, version };

struct command_line_case {
  std::vector<std::string> args;
  answer expected;
  std::uint64_t first_k = 0;  // for a search: k0' and k1' as line 3 shows them
  std::uint64_t last_k = 0;
  std::uint32_t n = 0;
  std::string bad_argument = {};  // for not_a_number
};

constexpr std::uint64_t two_63 = std::uint64_t{1} << 63;
constexpr std::uint64_t max_k = ~std::uint64_t{0};

const command_line_case cases[] = {
    // Too few arguments; extra ones are ignored.
    {{}, answer::usage},
    {{"141"}, answer::usage},
    {{"141", "141"}, answer::usage},
    {{"141", "141", "640", "junk"}, answer::search, 141, 141, 640},
    // k0 > k1 whatever n is; n of 0 or 1.
    {{"5", "4", "640"}, answer::usage},
    {{"5", "4", "800"}, answer::usage},
    {{"1", "3", "0"}, answer::usage},
    {{"1", "3", "1"}, answer::usage},
    // The bands of n.
    {{"1", "3", "2"}, answer::limits},
    {{"1", "3", "576"}, answer::limits},
    {{"1", "3", "704"}, answer::limits},
    {{"1", "3", "4294967295"}, answer::limits},
    // n = 577 needs k0' >= 2^63.
    {{"9223372036854775807", "9223372036854775807", "577"}, answer::limits},
    {{"9223372036854775808", "9223372036854775809", "577"}, answer::search, two_63 + 1,
     two_63 + 1, 577},
    // n = 639 rejects only k0' = 1.
    {{"0", "5", "639"}, answer::limits},
    {{"1", "1", "639"}, answer::limits},
    {{"2", "3", "639"}, answer::search, 3, 3, 639},
    // n = 640 takes every k, k = 1 (N = 2^640+1) and k = 2^64-1 included.
    {{"0", "1", "640"}, answer::search, 1, 1, 640},
    {{"18446744073709551614", "18446744073709551615", "640"}, answer::search, max_k, max_k, 640},
    // n = 703 takes only k1' = 1; rounding comes before the test.
    {{"1", "2", "703"}, answer::search, 1, 1, 703},
    {{"1", "3", "703"}, answer::limits},
    {{"1", "4", "702"}, answer::search, 1, 3, 702},
    {{"1", "5", "702"}, answer::limits},
    // An even k0 = k1 is an empty range: the summary comes at once.
    {{"10", "10", "700"}, answer::search, 11, 9, 700},
    // Hexadecimal and octal.
    {{"0x10", "0X21", "640"}, answer::search, 17, 33, 640},
    {{"020", "021", "0x280"}, answer::search, 17, 17, 640},
    // k1 = 0 has no odd multiplier to round down to.
    {{"0", "0", "640"}, answer::limits},
    // Values too large for their type are neither truncated nor clamped,
    // whatever the other arguments are.
    {{"18446744073709551616", "1", "640"}, answer::limits},
    {{"1", "18446744073709551616", "640"}, answer::limits},
    {{"1", "0x10000000000000000", "640"}, answer::limits},
    {{"1", "3", "4294967296"}, answer::limits},
    {{"1", "3", "4294967936"}, answer::limits},
    {{"5", "4", "4294967936"}, answer::limits},
    // Anything but a whole number is named, the first bad one of the three.
    {{"abc", "3", "640"}, answer::not_a_number, 0, 0, 0, "abc"},
    {{"1", "1e6", "640"}, answer::not_a_number, 0, 0, 0, "1e6"},
    {{"-1", "3", "640"}, answer::not_a_number, 0, 0, 0, "-1"},
    {{" 5", "7", "640"}, answer::not_a_number, 0, 0, 0, " 5"},
    {{"1", "08", "640"}, answer::not_a_number, 0, 0, 0, "08"},
    {{"0x", "3", "640"}, answer::not_a_number, 0, 0, 0, "0x"},
    {{"1", "3", "12x"}, answer::not_a_number, 0, 0, 0, "12x"},
    {{"1", "3", ""}, answer::not_a_number, 0, 0, 0, ""},
    {{"1", "+3", "640"}, answer::not_a_number, 0, 0, 0, "+3"},
    {{"1", "x", "y"}, answer::not_a_number, 0, 0, 0, "x"},
    {{"18446744073709551616", "3", "abc"}, answer::not_a_number, 0, 0, 0, "abc"},
    // --help and --version only as the sole argument, spelled exactly so;
    // anywhere else they are arguments like any other.
    {{"--help"}, answer::help},
    {{"--version"}, answer::version},
    {{"--help", "--version"}, answer::usage},
    {{"--version", "3"}, answer::usage},
    {{"-h"}, answer::usage},
    {{"-help"}, answer::usage},
    {{"--HELP"}, answer::usage},
    {{"--versio"}, answer::usage},
    {{"--help", "3", "640"}, answer::not_a_number, 0, 0, 0, "--help"},
    {{"1", "--version", "640"}, answer::not_a_number, 0, 0, 0, "--version"},
    {{"141", "141", "640", "--help"}, answer::search, 141, 141, 640},
};

std::string expected_output(const command_line_case& c) {
  switch (c.expected) {
    case answer::usage:
      return usage_text();
    case answer::limits:
      return limits_text();
    case answer::not_a_number:
      return not_a_number_text(c.bad_argument);
    case answer::help:
      return help_text();
    case answer::version:
      return version_text();
    case answer::search:
      break;
  }
  reference::search_outcome found;
  if (c.first_k <= c.last_k) found = reference::search(c.first_k, c.last_k, c.n, largest_sieve_prime);
  const reference::counts& counts = found.counts;
  return start_up_text(c.first_k, c.last_k, c.n) + factor_report_text(found.factor_lines) +
         summary_text(counts.total, counts.sieve_survivors, counts.prp_count);
}

std::string describe(const std::vector<std::string>& args) {
  std::string text = "sorvek";
  for (const std::string& a : args) text += " '" + a + "'";
  return text;
}

TEST(CommandLine, EachArgumentListGetsItsAnswerAndExitStatus) {
  const scratch_directory directory;
  ASSERT_FALSE(directory.path().empty());
  for (const command_line_case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const program_result result = run_program(c.args, directory.path());
    EXPECT_EQ(result.output, expected_output(c));
    EXPECT_EQ(result.error_output, "");
    const bool succeeds =
        c.expected == answer::search || c.expected == answer::help || c.expected == answer::version;
    EXPECT_EQ(result.exit_status, succeeds ? 0 : 1);
  }
}

// An argument that is not a number is echoed with every byte that is not
// printable ASCII escaped, and one longer than 64 bytes is cut there with
// its length given: no byte of it reaches the terminal raw, whatever its
// size.
TEST(CommandLine, ARejectedArgumentIsShownEscapedAndCut) {
  struct hostile_case {
    std::string argument;
    std::string shown;  // between "Not a number: " and ".\n"
  };
  const hostile_case cases[] = {
      {"64\n\x1b[2J", "`64\\x0a\\x1b[2J'"},
      {"\xff\xfe" "1", "`\\xff\\xfe1'"},
      {"1\\x41", "`1\\\\x41'"},
      {"\t5\r", "`\\t5\\r'"},
      {std::string(64, 'x'), "`" + std::string(64, 'x') + "'"},
      {std::string(65, 'x'), "`" + std::string(64, 'x') + "' (65 bytes, the first 64 shown)"},
      {std::string(63, 'x') + "\x1b[2J", "`" + std::string(63, 'x') +
                                            "\\x1b' (67 bytes, the first 64 shown)"},
      {std::string(102400, '9') + "x",
       "`" + std::string(64, '9') + "' (102401 bytes, the first 64 shown)"},
  };
  const scratch_directory directory;
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.shown);
    const program_result result = run_program({"1", c.argument, "640"}, directory.path());
    EXPECT_EQ(result.output, usage_text() + "Not a number: " + c.shown + ".\n");
    EXPECT_EQ(result.error_output, "");
    EXPECT_EQ(result.exit_status, 1);
  }
}

}  // namespace
}  // namespace sorvek::test_support
