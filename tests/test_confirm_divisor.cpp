// confirm_divisor and the factor report: the result lines, which m and which
// N give one, and appends to factors.txt that survive concurrent searches.
#include "candidate/confirm_divisor.hpp"

#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sorvek {
namespace {

using test_support::scratch_directory;

TEST(ResultLine, EachFormAsPrinted) {
  struct line_case {
    std::uint64_t k;
    std::uint32_t n, a, b, m;
    const char* line;
  };
  const line_case cases[] = {
      {141, 640, 11, 8, 639, "141*2^640+1 | 11^2^639+8^2^639\n"},
      {891, 664, 6, 1, 662, "891*2^664+1 | 6^2^662+1\n"},
      {1, 4, 2, 1, 2, "2^4+1 | 2^2^2+1\n"},
      {1, 640, 12, 11, 639, "2^640+1 | 12^2^639+11^2^639\n"},
      {~std::uint64_t{0}, 703, 12, 11, 702,
       "18446744073709551615*2^703+1 | 12^2^702+11^2^702\n"},
  };
  for (const line_case& c : cases) {
    char line[result_line_capacity];
    const std::size_t length = format_result_line(line, c.k, c.n, c.a, c.b, c.m);
    EXPECT_EQ(std::string(line, length), c.line);
  }
}

// Runs f with the current directory set to d, and with standard output
// captured; returns what f printed.
template <typename F>
std::string printed_in(const scratch_directory& d, F f) {
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(d.path().c_str()) != 0) {
    ADD_FAILURE() << "cannot enter " << d.path();
    return {};
  }
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  if (chdir(previous) != 0) ADD_FAILURE() << "cannot return to " << previous;
  return printed;
}

TEST(ConfirmDivisor, ReportsEveryPrimeFactorAndNothingElse) {
  struct confirm_case {
    const char* what;
    std::uint64_t k;
    std::uint32_t n, a, b;
    const char* line;  // empty: nothing is reported
  };
  const confirm_case cases[] = {
      {"the single m of 141*2^640+1", 141, 640, 11, 8, "141*2^640+1 | 11^2^639+8^2^639\n"},
      {"the one-base form", 891, 664, 6, 1, "891*2^664+1 | 6^2^662+1\n"},
      {"an m well below n-1", 23, 649, 7, 6, "23*2^649+1 | 7^2^645+6^2^645\n"},
      {"the 2^n+1 form", 1, 4, 2, 1, "2^4+1 | 2^2^2+1\n"},
      {"a prime that divides no number of the pair", 141, 640, 3, 2, ""},
      // 2^32+1 = 641*6700417 divides 2^(2^5)+1, but is no prime.
      {"a composite N that divides", 1, 32, 2, 1, ""},
  };
  for (const confirm_case& c : cases) {
    SCOPED_TRACE(c.what);
    const scratch_directory directory;
    factor_tally tally;
    const std::string printed =
        printed_in(directory, [&] { tally = confirm_divisor(c.k, c.n, c.a, c.b); });
    const std::string line = c.line;
    EXPECT_EQ(printed, line.empty() ? "" : std::string(40, ' ') + "\r" + line);
    EXPECT_EQ(directory.read("factors.txt"), line);
    EXPECT_EQ(tally.reported, line.empty() ? 0u : 1u);
    EXPECT_EQ(tally.unrecorded, 0u);
  }
}

TEST(ConfirmDivisor, AFactorThatCannotBeRecordedIsCounted) {
  const scratch_directory directory;
  ASSERT_EQ(mkdir(directory.file("factors.txt").c_str(), 0755), 0);
  factor_tally tally;
  testing::internal::CaptureStderr();
  const std::string printed =
      printed_in(directory, [&] { tally = confirm_divisor(891, 664, 6, 1); });
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, std::string(40, ' ') + "\r891*2^664+1 | 6^2^662+1\n");
  EXPECT_EQ(errors,
            "sorvek: could not append to factors.txt (Is a directory): 891*2^664+1 | 6^2^662+1\n");
  EXPECT_EQ(tally.reported, 1u);
  EXPECT_EQ(tally.unrecorded, 1u);
}

// factors.txt takes the permissions the umask allows, as any file a user's
// tools make: with a group-writable umask the group's searches, sharing the
// directory, can all append to it.
TEST(FactorReport, TheFileIsMadeWithThePermissionsTheUmaskAllows) {
  for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const scratch_directory directory;
    const mode_t previous = umask(mask);
    const std::string line = "891*2^664+1 | 6^2^662+1\n";
    printed_in(directory, [&] { report_factor(line.data(), line.size()); });
    umask(previous);
    struct stat file {};
    ASSERT_EQ(stat(directory.file("factors.txt").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0666 & ~mask);
  }
}

// Searches of different ranges often share one directory: each line must
// arrive whole, none lost, however the writes of the processes meet.
TEST(FactorReport, TwoProcessesAppendingAtOnceLoseNoLine) {
  const scratch_directory directory;
  constexpr int lines_per_process = 300;
  auto line_of = [](int process, int i) {
    // Long enough that a line split over two writes would be likely to show.
    return std::to_string(process) + std::string(60, 'x') + "*2^640+1 | " + std::to_string(i) +
           "^2^639+1\n";
  };
  std::vector<pid_t> children;
  for (int process = 0; process < 2; ++process) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(directory.path().c_str()) != 0 || !std::freopen("/dev/null", "w", stdout)) _exit(2);
      bool all_recorded = true;
      for (int i = 0; i < lines_per_process; ++i) {
        const std::string line = line_of(process, i);
        all_recorded &= report_factor(line.data(), line.size());
      }
      _exit(all_recorded ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::multiset<std::string> expected, got;
  for (int process = 0; process < 2; ++process) {
    for (int i = 0; i < lines_per_process; ++i) expected.insert(line_of(process, i));
  }
  std::istringstream file(directory.read("factors.txt"));
  for (std::string line; std::getline(file, line);) got.insert(line + "\n");
  EXPECT_EQ(got, expected);
}

// A line cut short (here by a file size limit; a full disk does the same)
// is reported with the real reason, and the next line of the run starts on
// a line of its own instead of being glued to the fragment.
TEST(FactorReport, ALineCutShortIsReportedAndTheNextLineStandsAlone) {
  const scratch_directory directory;
  const std::string first = "141*2^640+1 | 11^2^639+8^2^639\n";
  const std::string second = "891*2^664+1 | 6^2^662+1\n";
  // Standard error goes to a pipe: the size limit would cut a file short too.
  int error_pipe[2];
  ASSERT_EQ(pipe(error_pipe), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(directory.path().c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) ||
        dup2(error_pipe[1], STDERR_FILENO) < 0) {
      _exit(2);
    }
    std::signal(SIGXFSZ, SIG_IGN);  // as sorvek's main does
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    rlimit small = limit;
    small.rlim_cur = 10;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool first_recorded = report_factor(first.data(), first.size());
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool second_recorded = report_factor(second.data(), second.size());
    _exit(!first_recorded && second_recorded ? 0 : 1);
  }
  close(error_pipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string errors(4096, '\0');
  const ssize_t got = read(error_pipe[0], errors.data(), errors.size());
  close(error_pipe[0]);
  errors.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the first line must fail and the second be recorded";
  EXPECT_EQ(directory.read("factors.txt"), first.substr(0, 10) + "\n" + second);
  EXPECT_EQ(errors, "sorvek: could not append to factors.txt (File too large): " + first);
}

}  // namespace
}  // namespace sorvek
