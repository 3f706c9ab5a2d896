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
  enum class reason { ok, does_not_divide, composite, not_a_line };
  struct line_case {
    std::string line;
    reason expected;
    std::string notation = {};
  };
  const line_case cases[] = {
      // True lines in each notation: a factor of F(5) written as 2^(2^5)+1
      // and as 4^(2^4)+1.
      {"5*2^7+1 | 2^2^5+1", reason::ok, "F(5)"},
      {"5*2^7+1 | 4^2^4+1", reason::ok, "F(5)"},
      {"891*2^664+1 | 6^2^662+1", reason::ok, "GF(662,6)"},
      {"141*2^640+1 | 11^2^639+8^2^639", reason::ok, "xGF(639,11,8)"},
      // One number of a true line changed.
      {"143*2^640+1 | 11^2^639+8^2^639", reason::does_not_divide},
      {"141*2^641+1 | 11^2^639+8^2^639", reason::does_not_divide},
      {"141*2^640+1 | 12^2^639+8^2^639", reason::does_not_divide},
      {"141*2^640+1 | 11^2^639+7^2^639", reason::does_not_divide},
      {"141*2^640+1 | 11^2^638+8^2^638", reason::does_not_divide},
      {"891*2^664+1 | 6^2^661+1", reason::does_not_divide},
      {"891*2^664+1 | 7^2^662+1", reason::does_not_divide},
      // Composite N that divide: 85 = 5*17 divides 7^2+6^2, and 2^32+1 =
      // 641*6700417 divides itself.
      {"21*2^2+1 | 7^2^1+6^2^1", reason::composite},
      {"2^32+1 | 2^2^5+1", reason::composite},
      // Not written as the search writes a line.
      {"141*2^640+1 | 11^2^639+8^2^639 ", reason::not_a_line},
      {"141*2^640+1 | 11^2^639+8^2^639x", reason::not_a_line},
      {"891*2^664+1 | 6^2^662+1 and more", reason::not_a_line},
      {" 141*2^640+1 | 11^2^639+8^2^639", reason::not_a_line},
      {"141*2^640+1 | 11^2^639+8^2^638", reason::not_a_line},  // exponents differ
      {"141*2^640+1 | 8^2^639+11^2^639", reason::not_a_line},  // b > a
      {"891*2^664+1 | 6^2^662+1^2^662", reason::not_a_line},
      {"1*2^32+1 | 2^2^5+1", reason::not_a_line},
      {"0141*2^640+1 | 11^2^639+8^2^639", reason::not_a_line},
      {"141*2^0640+1 | 11^2^639+8^2^639", reason::not_a_line},
      {"141*2^4294967296+1 | 11^2^639+8^2^639", reason::not_a_line},
      {"141*2^640+1 | 1^2^639+1", reason::not_a_line},
      {"141*2^640+1|11^2^639+8^2^639", reason::not_a_line},
      {"141*2^640+1 | 11^2^639+8^2^639\r", reason::not_a_line},
      {"", reason::not_a_line},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE("line `" + c.line + "'");
    scratch_directory dir;
    write_file(dir, "lines.txt", c.line + "\n");
    const program_result result = run_verify({"lines.txt"}, dir.path());
    const std::string at = "lines.txt:1: ";
    switch (c.expected) {
      case reason::ok:
        EXPECT_EQ(result.output, ok_line(c.line, c.notation) + "1 line verified.\n");
        break;
      case reason::does_not_divide:
        EXPECT_EQ(result.output, at + c.line + ": fails, N does not divide\n1 of 1 line failed.\n");
        break;
      case reason::composite:
        EXPECT_EQ(result.output,
                  at + c.line + ": fails, N divides but is composite\n1 of 1 line failed.\n");
        break;
      case reason::not_a_line:
        EXPECT_EQ(result.output, at + "not a result line: " + c.line + "\n1 of 1 line failed.\n");
        break;
    }
    EXPECT_EQ(result.exit_status, c.expected == reason::ok ? 0 : 1);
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
