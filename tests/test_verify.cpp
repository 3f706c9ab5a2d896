// sorvek-verify, run as a user runs it: result lines written by real runs of
// sorvek pass, each altered line fails with its own reason, and the exit
// status tells whether every line of every file held.
#include "run_program.hpp"
#include "scratch_directory.hpp"

#include "verify/line_reader.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A sanitizer reserves terabytes of shadow address space; g++ names it with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang with __has_feature.
#if defined(__has_feature)
#define SANITIZED_BY_CLANG \
  (__has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
   __has_feature(memory_sanitizer))
#else
#define SANITIZED_BY_CLANG 0
#endif

namespace sorvek::test_support {
namespace {

using verify::max_line_bytes;

program_result run_verify(const std::vector<std::string>& args, const std::string& directory) {
  return run_executable(SORVEK_VERIFY_BINARY, args, directory);
}

void write_file(const scratch_directory& dir, const std::string& name, const std::string& text) {
  std::ofstream(dir.file(name), std::ios::binary) << text;
}

std::string ok_line(const std::string& line, const std::string& notation) {
  return line + ": ok, " + notation + "\n";
}

// A command line run by sh in dir, for redirections of the program's own
// standard input and output; its standard error is caught in err.txt.
struct shell_result {
  std::string error_output;
  int exit_status = -1;  // -1 when the shell did not exit normally
};

shell_result run_in_shell(const scratch_directory& dir, const std::string& command) {
  const std::string line = "cd '" + dir.path() + "' && { " + command + "; } 2>err.txt";
  const int status = std::system(line.c_str());
  shell_result result;
  result.error_output = dir.read("err.txt");
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

const std::string verify_command = shell_command(SORVEK_VERIFY_BINARY);

const std::string good_line = "141*2^640+1 | 11^2^639+8^2^639";

TEST(Verify, LinesOfRealRunsPassInBothModulusShapes) {
  // Each run finds its factors itself; the table only names them, so that a
  // run that finds nothing fails the test rather than passing it empty.
  struct run_case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> lines;  // result line, table notation
  };
  const run_case runs[] = {
      {{"141", "141", "640"}, {{"141*2^640+1 | 11^2^639+8^2^639", "xGF(639,11,8)"}}},
      {{"891", "891", "664"}, {{"891*2^664+1 | 6^2^662+1", "GF(662,6)"}}},
      {{"23", "23", "649"},
       {{"23*2^649+1 | 3^2^648+2^2^648", "xGF(648,3,2)"},
        {"23*2^649+1 | 7^2^648+4^2^648", "xGF(648,7,4)"},
        {"23*2^649+1 | 7^2^645+6^2^645", "xGF(645,7,6)"},
        {"23*2^649+1 | 9^2^648+7^2^648", "xGF(648,9,7)"},
        {"23*2^649+1 | 11^2^648+8^2^648", "xGF(648,11,8)"},
        {"23*2^649+1 | 12^2^647+11^2^647", "xGF(647,12,11)"}}},
      // The two-limb shape of modulus, n <= 639.
      {{"275", "275", "635"}, {{"275*2^635+1 | 3^2^634+2^2^634", "xGF(634,3,2)"}}},
      {{"1387", "1387", "636"}, {{"1387*2^636+1 | 5^2^635+1", "GF(635,5)"}}},
  };
  scratch_directory dir;
  std::string expected;
  std::size_t count = 0;
  for (const run_case& run : runs) {
    ASSERT_EQ(run_program(run.args, dir.path()).exit_status, 0);
    for (const auto& [line, notation] : run.lines) expected += ok_line(line, notation);
    count += run.lines.size();
  }
  const std::string written = dir.read("factors.txt");
  const program_result result = run_verify({}, dir.path());  // factors.txt by default
  EXPECT_EQ(result.output, expected + std::to_string(count) + " lines verified.\n");
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(dir.read("factors.txt"), written);  // read, never written
}

TEST(Verify, EachFaultOfALineGetsItsReason) {
  // verdict: "ok, <notation>", "fails, <reason>" or "not a result line".
  struct line_case {
    std::string line;
    std::string verdict;
    std::string shown = "";  // the line as the verdict shows it, where it differs
  };
  const std::string not_a_line = "not a result line";
  const line_case cases[] = {
      // True lines in each notation: a factor of F(5) written as 2^(2^5)+1
      // and as 4^(2^4)+1.
      {"5*2^7+1 | 2^2^5+1", "ok, F(5)"},
      {"5*2^7+1 | 4^2^4+1", "ok, F(5)"},
      {"891*2^664+1 | 6^2^662+1", "ok, GF(662,6)"},
      {"141*2^640+1 | 11^2^639+8^2^639", "ok, xGF(639,11,8)"},
      // One number of a true line changed.
      {"143*2^640+1 | 11^2^639+8^2^639", "fails, N does not divide"},
      {"141*2^641+1 | 11^2^639+8^2^639", "fails, N does not divide"},
      {"141*2^640+1 | 9^2^639+8^2^639", "fails, N does not divide"},
      {"141*2^640+1 | 11^2^639+7^2^639", "fails, N does not divide"},
      {"141*2^640+1 | 11^2^638+8^2^638", "fails, N does not divide"},
      {"891*2^664+1 | 6^2^661+1", "fails, N does not divide"},
      {"891*2^664+1 | 7^2^662+1", "fails, N does not divide"},
      // Composite N that divide: 85 = 5*17 divides 7^2+6^2, and 2^32+1 =
      // 641*6700417 divides itself.
      {"21*2^2+1 | 7^2^1+6^2^1", "fails, N divides but is composite"},
      {"2^32+1 | 2^2^5+1", "fails, N divides but is composite"},
      // True claims, but not in the search's form: an even k (282*2^639+1 is
      // 141*2^640+1, 10*2^6+1 = 641 is 5*2^7+1), a base above 12 (22^e+16^e
      // = 2^e*(11^e+8^e), 36^(2^661) = 6^(2^662)), bases with a common factor
      // (6^e+4^e = 2^e*(3^e+2^e)).
      {"282*2^639+1 | 11^2^639+8^2^639", "fails, k is even: N has another form, with k odd"},
      {"10*2^6+1 | 2^2^5+1", "fails, k is even: N has another form, with k odd"},
      {"141*2^640+1 | 22^2^639+16^2^639", "fails, a is above 12"},
      {"891*2^664+1 | 36^2^661+1", "fails, a is above 12"},
      {"23*2^649+1 | 13^2^647+12^2^647", "fails, a is above 12"},
      {"23*2^649+1 | 6^2^648+4^2^648", "fails, a and b share a factor"},
      {"141*2^640+1 | 12^2^639+8^2^639", "fails, a and b share a factor"},
      // N on either side of the searches' bound 2^2048 (2^2048 has 617
      // digits), sorvek's 2^704 now within it, and lines whose powers would
      // take hours: a huge N, exponents 2^m far above N.
      {"18446744073709551615*2^640+1 | 11^2^639+8^2^639", "fails, N does not divide"},
      {"18446744073709551617*2^640+1 | 11^2^639+8^2^639", "fails, N does not divide"},
      {"2^703+1 | 3^2^702+2^2^702", "fails, N does not divide"},
      {"3*2^703+1 | 3^2^702+2^2^702", "fails, N does not divide"},
      {"18446744073709551615*2^1984+1 | 11^2^1983+8^2^1983", "fails, N does not divide"},
      {"18446744073709551617*2^1984+1 | 11^2^1983+8^2^1983", "fails, N is not below 2^2048"},
      {"2^2047+1 | 3^2^2046+2^2^2046", "fails, N does not divide"},
      {"3*2^2047+1 | 3^2^2046+2^2^2046", "fails, N is not below 2^2048"},
      {"3*2^2048+1 | 3^2^2046+2^2^2046", "fails, N is not below 2^2048"},
      {"3*2^30000000+1 | 2^2^1+1", "fails, N is not below 2^2048"},
      {std::string(616, '1') + "*2^2+1 | 2^2^1+1", "fails, N does not divide"},
      {std::string(617, '1') + "*2^2+1 | 2^2^1+1", "fails, N is not below 2^2048"},
      {std::string(618, '1') + "*2^2+1 | 2^2^1+1", "fails, N is not below 2^2048"},
      {std::string(617, '9') + "*2^2+1 | 2^2^2+1", "fails, N is not below 2^2048"},  // and m = n
      {"141*2^640+1 | 11^2^640+8^2^640", "fails, m is not below n"},
      {"141*2^640+1 | 11^2^100000+8^2^100000", "fails, m is not below n"},
      {"141*2^640+1 | 11^2^4294967295+8^2^4294967295", "fails, m is not below n"},
      // Not written as the search writes a line.
      {"141*2^640+1 | 11^2^639+8^2^639 ", not_a_line},
      {"141*2^640+1 | 11^2^639+8^2^639x", not_a_line},
      {"891*2^664+1 | 6^2^662+1 and more", not_a_line},
      {" 141*2^640+1 | 11^2^639+8^2^639", not_a_line},
      {"141*2^640+1 | 11^2^639+8^2^638", not_a_line},  // exponents differ
      {"141*2^640+1 | 8^2^639+11^2^639", not_a_line},  // b > a
      {"891*2^664+1 | 6^2^662+1^2^662", not_a_line},
      {"1*2^32+1 | 2^2^5+1", not_a_line},
      {"0141*2^640+1 | 11^2^639+8^2^639", not_a_line},
      {"141*2^0640+1 | 11^2^639+8^2^639", not_a_line},
      {"141*2^4294967296+1 | 11^2^639+8^2^639", not_a_line},
      {"141*2^640+1 | 1^2^639+1", not_a_line},
      {"141*2^640+1|11^2^639+8^2^639", not_a_line},
      {"141*2^640+1 | 11^2^639+8^2^639\r", not_a_line, "141*2^640+1 | 11^2^639+8^2^639\\r"},
      {"", not_a_line},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE("line `" + c.line + "'");
    scratch_directory dir;
    write_file(dir, "lines.txt", c.line + "\n");
    const program_result result = run_verify({"lines.txt"}, dir.path());
    const bool ok = c.verdict.starts_with("ok, ");
    const std::string at = "lines.txt:1: ";
    const std::string shown = c.shown.empty() ? c.line : c.shown;
    if (ok) {
      EXPECT_EQ(result.output, shown + ": " + c.verdict + "\n1 line verified.\n");
    } else if (c.verdict == not_a_line) {
      EXPECT_EQ(result.output, at + not_a_line + ": " + shown + "\n1 of 1 line failed.\n");
    } else {
      EXPECT_EQ(result.output, at + shown + ": " + c.verdict + "\n1 of 1 line failed.\n");
    }
    EXPECT_EQ(result.exit_status, ok ? 0 : 1);
  }
}

TEST(Verify, ExitStatusCoversEveryLineOfEveryFile) {
  scratch_directory dir;
  const std::string good = "141*2^640+1 | 11^2^639+8^2^639";
  const std::string bad = "143*2^640+1 | 11^2^639+8^2^639";
  write_file(dir, "good.txt", good + "\n" + good + "\n");
  write_file(dir, "mixed.txt", good + "\n" + bad + "\n");
  write_file(dir, "empty.txt", "");

  // The failing line is named by its file and line number, after the other
  // files' lines have all been checked.
  program_result result = run_verify({"good.txt", "mixed.txt", "good.txt"}, dir.path());
  EXPECT_EQ(result.output, ok_line(good, "xGF(639,11,8)") + ok_line(good, "xGF(639,11,8)") +
                               ok_line(good, "xGF(639,11,8)") + "mixed.txt:2: " + bad +
                               ": fails, N does not divide\n" + ok_line(good, "xGF(639,11,8)") +
                               ok_line(good, "xGF(639,11,8)") + "1 of 6 lines failed.\n");
  EXPECT_EQ(result.exit_status, 1);

  // An empty file is nothing to do.
  result = run_verify({"empty.txt"}, dir.path());
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);

  // A missing file is named on standard error; the files that exist are
  // still checked, and the run fails.
  result = run_verify({"missing.txt", "good.txt"}, dir.path());
  EXPECT_EQ(result.error_output,
            "sorvek-verify: cannot read `missing.txt': No such file or directory\n");
  EXPECT_EQ(result.output, ok_line(good, "xGF(639,11,8)") + ok_line(good, "xGF(639,11,8)") +
                               "2 lines verified.\n");
  EXPECT_EQ(result.exit_status, 1);

  // So is a directory, with its own reason.
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  result = run_verify({"folder", "good.txt"}, dir.path());
  EXPECT_EQ(result.error_output, "sorvek-verify: cannot read `folder': Is a directory\n");
  EXPECT_EQ(result.output, ok_line(good, "xGF(639,11,8)") + ok_line(good, "xGF(639,11,8)") +
                               "2 lines verified.\n");
  EXPECT_EQ(result.exit_status, 1);

  // Without arguments the file is factors.txt, which here does not exist.
  result = run_verify({}, dir.path());
  EXPECT_EQ(result.error_output,
            "sorvek-verify: cannot read `factors.txt': No such file or directory\n");
  EXPECT_EQ(result.exit_status, 1);
}

// searched.txt read with factors.txt: a record holds when its counts add
// up and the files hold its number of distinct result lines in its range;
// a result line of its range that comes again is flagged.
TEST(Verify, ARecordOfASearchedRangeIsCheckedAgainstTheResultLines) {
  const std::string first = "141*2^640+1 | 11^2^639+8^2^639";
  const std::string second = "5527*2^640+1 | 7^2^639+6^2^639";
  const std::string results = ok_line(first, "xGF(639,11,8)") + ok_line(second, "xGF(639,7,6)");
  const std::string times = " 3.512 24.118 2026-12-25T23:28:11Z";
  const std::string whole = "searched 1.0.8 fastest 640 1 9999999 5000000 4608925 369205 21870 ";
  struct record_case {
    const char* what;
    std::string factors;
    std::string record;
    std::string verdict;  // what follows the result lines' verdicts
    int exit_status;
  };
  const record_case cases[] = {
      {"the record of a real run", first + "\n" + second + "\n", whole + "2" + times,
       whole + "2" + times + ": ok, 2 result lines of its range\n3 lines verified.\n", 0},
      {"a result line that comes again", first + "\n" + second + "\n" + first + "\n",
       whole + "2" + times,
       ok_line(first, "xGF(639,11,8)") + "factors.txt:3: " + first +
           ": comes again, first at factors.txt:1\n" + whole + "2" + times +
           ": ok, 2 result lines of its range\n4 lines verified.\n", 0},
      {"only the lines of its range count", first + "\n" + second + "\n",
       "searched 1.0.8 fastest 640 1 999 500 461 37 2 1" + times,
       "searched 1.0.8 fastest 640 1 999 500 461 37 2 1" + times +
           ": ok, 1 result lines of its range\n3 lines verified.\n", 0},
      {"a result line missing", first + "\n", whole + "2" + times,
       "searched.txt:1: " + whole + "2" + times +
           ": fails, 2 result lines of its range expected, 1 found\n1 of 2 lines failed.\n", 1},
      {"another n", first + "\n" + second + "\n",
       "searched 1.0.8 fastest 636 1 9999999 5000000 4608925 369205 21870 2" + times,
       "searched.txt:1: searched 1.0.8 fastest 636 1 9999999 5000000 4608925 369205 21870 2" +
           times + ": fails, 2 result lines of its range expected, 0 found\n1 of 3 lines failed.\n", 1},
      {"counts that do not add up", first + "\n" + second + "\n",
       "searched 1.0.8 fastest 640 1 9999999 5000000 4608925 369205 21871 2" + times,
       "searched.txt:1: searched 1.0.8 fastest 640 1 9999999 5000000 4608925 369205 21871 2" +
           times + ": fails, the counts do not add up to TOTAL\n1 of 3 lines failed.\n", 1},
      {"a total that is not the range's", first + "\n" + second + "\n",
       "searched 1.0.8 fastest 640 1 9999997 5000000 4608925 369205 21870 2" + times,
       "searched.txt:1: searched 1.0.8 fastest 640 1 9999997 5000000 4608925 369205 21870 2" +
           times + ": fails, TOTAL is not the number of odd k from K0 to K1\n1 of 3 lines failed.\n",
       1},
  };
  for (const record_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory dir;
    write_file(dir, "factors.txt", c.factors);
    write_file(dir, "searched.txt", c.record + "\n");
    const program_result result = run_verify({"factors.txt", "searched.txt"}, dir.path());
    const std::string shown = c.factors == first + "\n" ? ok_line(first, "xGF(639,11,8)") : results;
    EXPECT_EQ(result.output, shown + c.verdict) << result.output;
    EXPECT_EQ(result.exit_status, c.exit_status);
  }
}

// A line is shown on a terminal: no byte of it may move the cursor, clear
// the screen or end the shown text early, or a line that failed could be
// made to look as if it held. The same goes for a file name.
TEST(Verify, BytesThatAreNotPrintableAreShownEscaped) {
  struct shown_case {
    std::string line;
    std::string shown;
  };
  const shown_case cases[] = {
      // A carriage return that would print a false verdict over the true one.
      {"143*2^640+1 | 11^2^639+8^2^639\r" + good_line + ": ok, xGF(639,11,8)",
       "143*2^640+1 | 11^2^639+8^2^639\\r" + good_line + ": ok, xGF(639,11,8)"},
      // Escape sequences: erase the line, move up a line.
      {"\x1b[2K\x1b[1A" + good_line, "\\x1b[2K\\x1b[1A" + good_line},
      // A NUL that would end a C string there.
      {good_line + std::string("\0hidden", 7), good_line + "\\x00hidden"},
      {"\t" + good_line, "\\t" + good_line},
      // The other control bytes and those above ASCII, at the ends of each
      // range; the space and the tilde are printable.
      {"\x01\x1f \x7e\x7f\x80\xff", "\\x01\\x1f ~\\x7f\\x80\\xff"},
      // A backslash in the line is doubled: the escape of a NUL and the four
      // bytes "\x00" are told apart.
      {"a\\x00b", "a\\\\x00b"},
  };
  scratch_directory dir;
  std::string text, expected;
  int number = 0;
  for (const shown_case& c : cases) {
    text += c.line + "\n";
    expected += "odd\\tname.txt:" + std::to_string(++number) + ": not a result line: " + c.shown +
                "\n";
  }
  write_file(dir, "odd\tname.txt", text);
  const program_result result = run_verify({"odd\tname.txt", "no\x1b[2Jsuch.txt"}, dir.path());
  EXPECT_EQ(result.output, expected + "6 of 6 lines failed.\n");
  EXPECT_EQ(result.error_output,
            "sorvek-verify: cannot read `no\\x1b[2Jsuch.txt': No such file or directory\n");
  EXPECT_EQ(result.exit_status, 1);
}

// A line longer than the reader holds is not a result line; it is shown cut,
// with its length, and the lines after it are checked as any others. The
// lengths reach across the reader's buffer more than once.
TEST(Verify, AnOverlongLineIsCutAndTheRestOfTheFileChecked) {
  for (const std::size_t length :
       {max_line_bytes, max_line_bytes + 1, std::size_t{65536} + 7, std::size_t{3} * 65536}) {
    SCOPED_TRACE("a line of " + std::to_string(length) + " bytes");
    // It starts as a true line does, so that only its length can fail it.
    const std::string overlong = good_line + std::string(length - good_line.size(), 'x');
    scratch_directory dir;
    // The last line has no newline: it counts all the same.
    write_file(dir, "lines.txt", overlong + "\n" + good_line + "\n" + overlong);
    const std::string verdict =
        length > max_line_bytes
            ? " (" + std::to_string(length) + " bytes, longer than " +
                  std::to_string(max_line_bytes) + "; the first 64 shown): " + overlong.substr(0, 64)
            : ": " + overlong;
    const program_result result = run_verify({"lines.txt"}, dir.path());
    EXPECT_EQ(result.output, "lines.txt:1: not a result line" + verdict + "\n" +
                                 ok_line(good_line, "xGF(639,11,8)") +
                                 "lines.txt:3: not a result line" + verdict + "\n" +
                                 "2 of 3 lines failed.\n");
    EXPECT_EQ(result.error_output, "");
    EXPECT_EQ(result.exit_status, 1);
  }
}

// A line is never held whole: a quarter of a gigabyte without a newline
// passes under an address space limit of 64 MiB, and the line after it is
// still checked.
TEST(Verify, ALineOfAnyLengthIsReadInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || SANITIZED_BY_CLANG
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the address space limit";
#else
  if (under_emulator()) {
    GTEST_SKIP() << "the address space limit would bound the emulator, not the program";
  }
  scratch_directory dir;
  write_file(dir, "tail.txt", "\n" + good_line + "\n");
  const shell_result result = run_in_shell(
      dir, "{ head -c 268435456 /dev/zero; cat tail.txt; } | (ulimit -v 65536 && exec " +
               verify_command + " /dev/stdin) >out.txt");
  EXPECT_EQ(dir.read("out.txt"),
            "/dev/stdin:1: not a result line (268435456 bytes, longer than " +
                std::to_string(max_line_bytes) + "; the first 64 shown): " +
                [] {
                  std::string nuls;
                  for (int i = 0; i < 64; ++i) nuls += "\\x00";
                  return nuls;
                }() +
                "\n" + ok_line(good_line, "xGF(639,11,8)") + "1 of 2 lines failed.\n");
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(result.exit_status, 1);
#endif
}

// "-" is standard input, named so in the verdicts, and may stand among
// files.
TEST(Verify, ADashReadsStandardInput) {
  scratch_directory dir;
  const std::string bad = "143*2^640+1 | 11^2^639+8^2^639";
  write_file(dir, "good.txt", good_line + "\n");
  write_file(dir, "mixed.txt", good_line + "\n" + bad + "\n");
  const shell_result result =
      run_in_shell(dir, verify_command + " good.txt - good.txt <mixed.txt >out.txt");
  EXPECT_EQ(dir.read("out.txt"), ok_line(good_line, "xGF(639,11,8)") +
                                     ok_line(good_line, "xGF(639,11,8)") + "(standard input):2: " +
                                     bad + ": fails, N does not divide\n" +
                                     ok_line(good_line, "xGF(639,11,8)") +
                                     "1 of 4 lines failed.\n");
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(result.exit_status, 1);
}

// --help and --version alone are the only arguments that are not files;
// any other that starts with '-' is turned away before a file is read, so
// that a mistyped option is not taken for a file that does not exist.
TEST(Verify, TheCommandLineTakesFileNamesAndTwoFlags) {
  struct command_case {
    std::vector<std::string> args;
    std::string output;        // for --help: its first line
    std::string rejected_arg;  // empty: accepted
  };
  const command_case cases[] = {
      {{"--help"}, "Usage: sorvek-verify [FILE ...]\n", ""},
      {{"--version"}, "sorvek-verify " SORVEK_PROJECT_VERSION "\n", ""},
      {{"-x"}, "", "-x"},
      {{"--"}, "", "--"},
      {{"good.txt", "--verbose"}, "", "--verbose"},
      {{"--help", "good.txt"}, "", "--help"},
      {{"good.txt", "--version"}, "", "--version"},
  };
  scratch_directory dir;
  write_file(dir, "good.txt", good_line + "\n");
  for (const command_case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE("sorvek-verify" + line);
    const program_result result = run_verify(c.args, dir.path());
    if (c.rejected_arg.empty()) {
      EXPECT_EQ(result.output.substr(0, c.output.size()), c.output);
      EXPECT_EQ(result.error_output, "");
      EXPECT_EQ(result.exit_status, 0);
    } else {
      EXPECT_EQ(result.output, "");  // good.txt was not checked
      EXPECT_EQ(result.error_output,
                "sorvek-verify: `" + c.rejected_arg +
                    "' is not a file name: the arguments are files to check, or --help or "
                    "--version alone (./" +
                    c.rejected_arg + " names a file).\nUsage: sorvek-verify [FILE ...]\n");
      EXPECT_EQ(result.exit_status, 1);
    }
  }
  // The help says what the program reads, and how it shows a line.
  const std::string help = run_verify({"--help"}, dir.path()).output;
  EXPECT_NE(help.find("factors.txt"), std::string::npos) << help;
  EXPECT_NE(help.find("\\xhh"), std::string::npos) << help;
}

// Verdicts that do not arrive are a failure, as every line failing would
// be: the run exits 1 and says why.
TEST(Verify, StandardOutputThatCannotBeWrittenFailsTheRun) {
  struct output_case {
    std::string redirection;
    std::string reason;
  };
  const output_case outputs[] = {
      {">/dev/full", "No space left on device"},
      {">&-", "Bad file descriptor"},
  };
  scratch_directory dir;
  write_file(dir, "good.txt", good_line + "\n");
  for (const output_case& o : outputs) {
    if (o.redirection == ">/dev/full" && !std::filesystem::exists("/dev/full")) {
      std::printf("skipped: no /dev/full here\n");
      continue;
    }
    for (const std::string args : {"good.txt", "--version", "--help"}) {
      SCOPED_TRACE("sorvek-verify " + args + " " + o.redirection);
      const shell_result result = run_in_shell(dir, verify_command + " " + args + " " +
                                                        o.redirection);
      EXPECT_EQ(result.error_output,
                "sorvek-verify: could not write standard output: " + o.reason + "\n");
      EXPECT_EQ(result.exit_status, 1);
    }
  }
  EXPECT_EQ(dir.read("good.txt"), good_line + "\n");
}

// A reader that takes the first byte and goes away, with more verdicts
// than a pipe holds still to come: the run ends with status 1 and the
// reason, not by SIGPIPE (status 141) without a word.
TEST(Verify, AReaderThatLeavesAfterTheFirstByteFailsTheRunWithTheReason) {
  scratch_directory dir;
  // Verdicts of about 600 bytes each, 240 KB in all, and quick to reach.
  std::string text = good_line + "\n";
  for (int i = 0; i < 400; ++i) text += std::string(600, 'x') + "\n";
  write_file(dir, "lines.txt", text);
  const shell_result result = run_in_shell(
      dir, "{ " + verify_command + " lines.txt; echo $? >status.txt; } | head -c1 >first.txt");
  EXPECT_EQ(result.error_output, "sorvek-verify: could not write standard output: Broken pipe\n");
  EXPECT_EQ(dir.read("status.txt"), "1\n");
  EXPECT_EQ(dir.read("first.txt"), good_line.substr(0, 1));
  EXPECT_EQ(dir.read("lines.txt"), text);
}

// A run stopped by a file size limit can leave part of a line at the end of
// factors.txt. The next run's line starts on a line of its own, and so stays
// readable: the fragment fails, the factor verifies.
TEST(Verify, AFactorAppendedAfterAFragmentStandsOnItsOwnLine) {
  scratch_directory dir;
  const std::string fragment = "141*2^640+1 | 11^2^6";
  write_file(dir, "factors.txt", fragment);
  ASSERT_EQ(run_program({"891", "891", "664"}, dir.path()).exit_status, 0);
  const std::string line = "891*2^664+1 | 6^2^662+1";
  EXPECT_EQ(dir.read("factors.txt"), fragment + "\n" + line + "\n");
  const program_result result = run_verify({}, dir.path());
  EXPECT_EQ(result.output, "factors.txt:1: not a result line: " + fragment + "\n" +
                               ok_line(line, "GF(662,6)") + "1 of 2 lines failed.\n");
  EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
}  // namespace sorvek::test_support
