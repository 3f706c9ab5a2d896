// sorvek under a limit on its address space, as `ulimit -v` sets it: the
// deep sieve fits its segment to what is left, so every run that starts
// prints what an unlimited run prints; below what the fixed tables need, one
// line on standard error and status 1, never an abort. Ranges of 1, 2 and
// 8 blocks run to their end; ranges of 4096 blocks, whose deep-sieve
// segment alone is 128 MiB, are watched past their first allocations and
// stopped.
#include "program_text.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace sorvek::test_support {
namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;
constexpr std::uint64_t mb = 1000000;

std::string without_progress_lines(const std::string& output) {
  static const std::regex progress_line(R"(k=[0-9]+, [0-9]+\.[0-9]{2}%, [0-9]+\.[0-9]{2} Mk/s\r)");
  return std::regex_replace(output, progress_line, "");
}

const std::string no_memory = "sorvek: not enough memory for the search\n";

// The smallest limit, to 64 KiB, under which `sorvek --version` runs: the
// program and its libraries fit, the search's tables do not.
std::uint64_t least_limit_to_start(const scratch_directory& directory) {
  std::uint64_t lo = 1 * mib, hi = 256 * mib;  // fails at lo, runs at hi
  while (hi - lo > 64 * 1024) {
    const std::uint64_t mid = (lo + hi) / 2;
    const program_result r = run_executable(SORVEK_BINARY, {"--version"}, directory.path(), {}, mid);
    (r.exit_status == 0 ? hi : lo) = mid;
  }
  return hi;
}

TEST(MemoryLimits, ShortRangesPrintWhatAnUnlimitedRunPrints) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "the limit would bound the tool too";
  struct range_case {
    std::vector<std::string> args;
    const char* what;
  };
  const range_case ranges[] = {
      {{"1", "524287", "640"}, "one block"},
      {{"1025", "1049599", "630"}, "two blocks, the deep sieve's shortest range"},
      {{"1000001", "5194303", "660"}, "eight blocks"},
  };
  const scratch_directory directory;
  const std::uint64_t least = least_limit_to_start(directory);
  for (const range_case& r : ranges) {
    SCOPED_TRACE(r.what);
    const scratch_directory unlimited_dir;
    const program_result unlimited = run_executable(SORVEK_BINARY, r.args, unlimited_dir.path());
    ASSERT_EQ(unlimited.exit_status, 0) << unlimited.error_output;
    const std::string expected = without_progress_lines(unlimited.output);
    for (const std::uint64_t limit : {least, 20 * mb, 50 * mb, 100 * mb, 200 * mb}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + " bytes");
      const scratch_directory dir;
      const program_result limited = run_executable(SORVEK_BINARY, r.args, dir.path(), {}, limit);
      if (limit == least) {
        // The fixed tables (1 MiB of sieve positions) cannot be had.
        EXPECT_EQ(limited.error_output, no_memory);
        EXPECT_EQ(limited.exit_status, 1);
        EXPECT_EQ(limited.output, "");
        continue;
      }
      EXPECT_EQ(without_progress_lines(limited.output), expected);
      EXPECT_EQ(limited.error_output, "");
      EXPECT_EQ(limited.exit_status, 0);
      EXPECT_EQ(dir.read("factors.txt"), unlimited_dir.read("factors.txt"));
    }
  }
}

// A range of 4096 blocks takes minutes; what failed was its first step, the
// deep sieve's 128 MiB segment, ended by std::bad_alloc (status 134) at
// once. Under each limit the run must still be searching a second later,
// with nothing on standard error; that the counts do not depend on the
// segment's length, test_search_loop and test_deep_sieve check.
TEST(MemoryLimits, ALongRangeFitsItsDeepSieveToTheLimit) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "the limit would bound the tool too";
  const std::vector<std::string> args = {"1", "2147483647", "640"};
  struct watched_run {
    std::uint64_t limit;
    scratch_directory dir;
    pid_t pid = -1;
  };
  watched_run runs[] = {{20 * mb, {}}, {50 * mb, {}}, {100 * mb, {}}, {200 * mb, {}}};
  for (watched_run& run : runs) {
    run.pid = fork();
    if (run.pid == 0) {
      const int err = open(run.dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_WRONLY);
      if (chdir(run.dir.path().c_str()) != 0 || err < 0 || null < 0 ||
          dup2(null, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
        _exit(127);
      }
      const rlimit as{run.limit, run.limit};
      if (setrlimit(RLIMIT_AS, &as) != 0) _exit(127);
      exec_command(command_words(SORVEK_BINARY, args));
    }
    ASSERT_GT(run.pid, 0);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (watched_run& run : runs) {
    SCOPED_TRACE("limit " + std::to_string(run.limit) + " bytes");
    int status = 0;
    const pid_t ended = waitpid(run.pid, &status, WNOHANG);
    EXPECT_EQ(ended, 0) << "the run ended with status "
                        << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    if (ended == 0) {
      kill(run.pid, SIGKILL);
      waitpid(run.pid, &status, 0);
    }
    EXPECT_EQ(run.dir.read("err.txt"), "");
  }
}

}  // namespace
}  // namespace sorvek::test_support
