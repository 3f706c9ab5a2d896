// sorvek-verify, run as a user runs it: result lines written by real runs of
// sorvek pass, each altered line fails with its own reason, and the exit
// status tells whether every line of every file held.
#include "run_program.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace sorvek::test_support {
namespace {

program_result run_verify(const std::vector<std::string>& args, const std::string& directory) {
  return run_executable(SORVEK_VERIFY_BINARY, args, directory);
}

void write_file(const scratch_directory& dir, const std::string& name, const std::string& text) {
  std::ofstream(dir.file(name), std::ios::binary) << text;
}

std::string ok_line(const std::string& line, const std::string& notation) {
  return line + ": ok, " + notation + "\n";
}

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
      // N on either side of the search's bound 2^704 (2^704 has 212 digits),
      // and lines whose powers would take hours: a huge N, exponents 2^m far
      // above N.
      {"18446744073709551615*2^640+1 | 11^2^639+8^2^639", "fails, N does not divide"},
      {"18446744073709551617*2^640+1 | 11^2^639+8^2^639", "fails, N is not below 2^704"},
      {"2^703+1 | 3^2^702+2^2^702", "fails, N does not divide"},
      {"3*2^703+1 | 3^2^702+2^2^702", "fails, N is not below 2^704"},
      {"3*2^30000000+1 | 2^2^1+1", "fails, N is not below 2^704"},
      {std::string(212, '1') + "*2^2+1 | 2^2^1+1", "fails, N does not divide"},
      {std::string(213, '1') + "*2^2+1 | 2^2^1+1", "fails, N is not below 2^704"},
      {std::string(212, '9') + "*2^2+1 | 2^2^2+1", "fails, N is not below 2^704"},  // and m = n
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
      {"141*2^640+1 | 11^2^639+8^2^639\r", not_a_line},
      {"", not_a_line},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE("line `" + c.line + "'");
    scratch_directory dir;
    write_file(dir, "lines.txt", c.line + "\n");
    const program_result result = run_verify({"lines.txt"}, dir.path());
    const bool ok = c.verdict.starts_with("ok, ");
    const std::string at = "lines.txt:1: ";
    if (ok) {
      EXPECT_EQ(result.output, c.line + ": " + c.verdict + "\n1 line verified.\n");
    } else if (c.verdict == not_a_line) {
      EXPECT_EQ(result.output, at + not_a_line + ": " + c.line + "\n1 of 1 line failed.\n");
    } else {
      EXPECT_EQ(result.output, at + c.line + ": " + c.verdict + "\n1 of 1 line failed.\n");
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

  // Without arguments the file is factors.txt, which here does not exist.
  result = run_verify({}, dir.path());
  EXPECT_EQ(result.error_output,
            "sorvek-verify: cannot read `factors.txt': No such file or directory\n");
  EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
}  // namespace sorvek::test_support
