// The whole text of a run, and factors.txt after it, against an independent
// search: the start-up report, every result line in order, and a summary
// whose counts the reference reproduces. Then what a run does when
// factors.txt cannot take a line. A run shorter than the progress period
// prints no progress line; on a slow machine (or under a sanitizer) one may
// come after a block, and then it must have the progress line's form.
#include "program_text.hpp"
#include "reference_factors.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

namespace sorvek::test_support {
namespace {

constexpr std::uint32_t largest_sieve_prime = 1742539;

// The output with every progress line taken out; each one must read
// "k=<k>, <percent>%, <rate> Mk/s" and end in a carriage return.
std::string without_progress_lines(const std::string& output) {
  static const std::regex progress_line(R"(k=[0-9]+, [0-9]+\.[0-9]{2}%, [0-9]+\.[0-9]{2} Mk/s\r)");
  return std::regex_replace(output, progress_line, "");
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

struct search_case {
  std::uint64_t first_k, last_k;  // both odd
  std::uint32_t n;
  const char* what;
};

// Both shapes of modulus, ranges over more than one block, and the known
// factors: 141*2^640+1, the six lines of 23*2^649+1, the b = 1 form of
// 891*2^664+1, and factors of the two-limb shape.
const search_case search_cases[] = {
    {1, 1 + 2 * 262144, 640, "two blocks, one-limb shape, several factors"},
    {1, 29999, 649, "a k with six result lines"},
    {1, 1999, 664, "the one-base form"},
    {1025, 1025 + 2 * 262144, 630, "two blocks, two-limb shape, several factors"},
    {33, 19999, 635, "two-limb shape near the smallest k"},
};

TEST(ProgramOutput, EveryRangePrintsAndRecordsExactlyTheReferenceFactors) {
  for (const search_case& c : search_cases) {
    SCOPED_TRACE(c.what);
    const reference::search_outcome expected =
        reference::search(c.first_k, c.last_k, c.n, largest_sieve_prime);
    ASSERT_FALSE(expected.factor_lines.empty()) << "a range chosen to hold factors has none";
    const scratch_directory directory;
    const program_result result = run_program(
        {std::to_string(c.first_k), std::to_string(c.last_k), std::to_string(c.n)},
        directory.path());
    const reference::counts& counts = expected.counts;
    EXPECT_EQ(without_progress_lines(result.output),
              start_up_text(c.first_k, c.last_k, c.n) + factor_report_text(expected.factor_lines) +
                  summary_text(counts.total, counts.sieve_survivors, counts.prp_count));
    EXPECT_EQ(directory.read("factors.txt"), joined(expected.factor_lines));
    EXPECT_EQ(result.error_output, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(ProgramOutput, ARangeWithoutFactorsLeavesNoFile) {
  const scratch_directory directory;
  const program_result result = run_program({"3", "99", "641"}, directory.path());
  EXPECT_EQ(result.output.find('|'), std::string::npos);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(directory.file("factors.txt")));
}

TEST(ProgramOutput, FactorsAreAppendedNeverTruncated) {
  const scratch_directory directory;
  const std::string earlier = "a line from an earlier run\n";
  {
    std::ofstream(directory.file("factors.txt")) << earlier;
  }
  const std::string line = "891*2^664+1 | 6^2^662+1\n";
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(run_program({"891", "891", "664"}, directory.path()).exit_status, 0);
  }
  EXPECT_EQ(directory.read("factors.txt"), earlier + line + line);
}

// A factor that factors.txt cannot take is still printed, named on standard
// error with the reason, and the search goes on to its summary; the run
// then fails, so that a script running it learns that a factor is at risk.
TEST(ProgramOutput, AFactorThatCannotBeRecordedFailsTheRunButNotTheSearch) {
  struct failing_file {
    const char* what;
    const char* reason;
    bool (*make)(const scratch_directory&);  // false where the system cannot
    rlim_t file_size_limit;                  // for the run; 0: none
  };
  const failing_file cases[] = {
      {"factors.txt is a directory", "Is a directory",
       [](const scratch_directory& d) { return mkdir(d.file("factors.txt").c_str(), 0755) == 0; },
       0},
      {"factors.txt is a full device", "No space left on device",
       [](const scratch_directory& d) {
         return std::filesystem::exists("/dev/full") &&
                symlink("/dev/full", d.file("factors.txt").c_str()) == 0;
       },
       0},
      // Already past the limit, so that no line gets in, not even in part.
      // Unhandled, the limit's signal would end the run without a summary.
      {"factors.txt is past the file size limit", "File too large",
       [](const scratch_directory& d) {
         std::ofstream(d.file("factors.txt")) << std::string(2048, 'x');
         return true;
       },
       1024},
  };
  const reference::search_outcome expected = reference::search(23, 23, 649, largest_sieve_prime);
  ASSERT_EQ(expected.factor_lines.size(), 6u);
  for (const failing_file& c : cases) {
    SCOPED_TRACE(c.what);
    const scratch_directory directory;
    if (!c.make(directory)) {
      std::printf("skipped: %s cannot be set up here\n", c.what);
      continue;
    }
    // The limit is the test's own while the program runs: a child takes it
    // with it; the test writes no file meanwhile.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    if (c.file_size_limit != 0) {
      rlimit lowered = limit;
      lowered.rlim_cur = c.file_size_limit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    const program_result result = run_program({"23", "23", "649"}, directory.path());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string expected_errors;
    for (const std::string& line : expected.factor_lines) {
      expected_errors +=
          "sorvek: could not append to factors.txt (" + std::string(c.reason) + "): " + line;
    }
    const reference::counts& counts = expected.counts;
    EXPECT_EQ(without_progress_lines(result.output),
              start_up_text(23, 23, 649) + factor_report_text(expected.factor_lines) +
                  summary_text(counts.total, counts.sieve_survivors, counts.prp_count));
    EXPECT_EQ(result.error_output, expected_errors);
    EXPECT_EQ(result.exit_status, 1);
  }
}

// Standard output that cannot be written (a full disk under a redirection)
// fails the run: the factors and the summary may be lost with it.
TEST(ProgramOutput, StandardOutputThatCannotBeWrittenFailsTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const scratch_directory directory;
  const std::string command = "cd '" + directory.path() + "' && '" SORVEK_BINARY
                              "' 141 141 640 >/dev/full 2>errors.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(directory.read("errors.txt"),
            "sorvek: could not write standard output: No space left on device\n");
  EXPECT_EQ(directory.read("factors.txt"), "141*2^640+1 | 11^2^639+8^2^639\n");
}

// Starts sorvek on args in directory, with its standard output on the pipe
// end output_fd and its standard error in errors.txt there. The program gets
// the default action for SIGPIPE whatever this test's is, as from a shell.
// Every other descriptor of the pipe must be close-on-exec, so that the
// program holds no reader of its own output.
pid_t start_program(const std::vector<std::string>& args, const scratch_directory& directory,
                    int output_fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    if (chdir(directory.path().c_str()) != 0) _exit(127);
    const int errors = open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors < 0 || dup2(errors, STDERR_FILENO) < 0 || dup2(output_fd, STDOUT_FILENO) < 0) {
      _exit(127);
    }
    std::vector<char*> argv = {const_cast<char*>(SORVEK_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(SORVEK_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status of a started program; a death by a signal is a failure
// of the test, named.
int exit_status_of(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) ADD_FAILURE() << "killed by signal " << WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fills the pipe until a write would block, so that the program's first
// write to it waits; returns the bytes it now holds.
std::size_t fill_pipe(int write_fd) {
  const int flags = fcntl(write_fd, F_GETFL);
  fcntl(write_fd, F_SETFL, flags | O_NONBLOCK);
  const std::string page(4096, 'f');
  std::size_t held = 0;
  for (std::size_t size : {page.size(), std::size_t{1}}) {
    for (ssize_t written; (written = write(write_fd, page.data(), size)) > 0;) held += written;
  }
  fcntl(write_fd, F_SETFL, flags);
  return held;
}

// Waits until the program sleeps in a write to a pipe: the only place where
// a short search that writes to a full pipe can sleep. False when it exited
// first.
bool wait_until_blocked_in_pipe_write(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) {
      return false;
    }
    std::ifstream stat_file(proc + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    const std::size_t name_end = stat.rfind(')');
    const char state = name_end != std::string::npos && name_end + 2 < stat.size()
                           ? stat[name_end + 2]
                           : '?';
    std::ifstream wchan_file(proc + "/wchan");
    std::string wchan;
    wchan_file >> wchan;
    // Where the kernel does not name the wait, the state alone tells.
    const bool named = !wchan.empty() && wchan != "0";
    if (state == 'S' && (!named || wchan.find("pipe") != std::string::npos)) return true;
    usleep(1000);
  }
}

std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

// A factor is on disk before it is shown: the program is held in the very
// write that shows the result line (its standard output is a full pipe),
// stopped there, and the line must already be in factors.txt.
TEST(ProgramOutput, AResultLineIsInFactorsTxtBeforeItIsShown) {
  const reference::search_outcome expected = reference::search(141, 141, 640, largest_sieve_prime);
  ASSERT_EQ(expected.factor_lines.size(), 1u);
  const scratch_directory directory;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const std::size_t filler = fill_pipe(fds[1]);
  const pid_t pid = start_program({"141", "141", "640"}, directory, fds[1]);
  ASSERT_GT(pid, 0);
  close(fds[1]);
  ASSERT_TRUE(wait_until_blocked_in_pipe_write(pid)) << "the program ended without waiting";
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(directory.read("factors.txt"), expected.factor_lines[0]);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  const std::string output = read_to_end(fds[0]);
  close(fds[0]);
  EXPECT_EQ(exit_status_of(pid), 0);
  ASSERT_GE(output.size(), filler);
  EXPECT_EQ(output.substr(0, filler), std::string(filler, 'f'));
  const reference::counts& counts = expected.counts;
  EXPECT_EQ(without_progress_lines(output.substr(filler)),
            start_up_text(141, 141, 640) + factor_report_text(expected.factor_lines) +
                summary_text(counts.total, counts.sieve_survivors, counts.prp_count));
  EXPECT_EQ(directory.read("errors.txt"), "");
}

// factors.txt is the record: a reader of standard output that goes away
// neither ends the search nor costs a factor. The run goes to its end,
// records every factor, and fails with one message.
TEST(ProgramOutput, AReaderThatLeavesDoesNotStopTheSearch) {
  struct reader_case {
    const char* what;
    bool leaves_at_start;  // else: while the program waits to show its first line
  };
  const reader_case cases[] = {
      {"the reader is gone before the program starts", true},
      {"the reader leaves while the first result line waits", false},
  };
  // Factors of several k, so that the search has work left after the first.
  const reference::search_outcome expected = reference::search(1, 99999, 640, largest_sieve_prime);
  ASSERT_GE(expected.factor_lines.size(), 2u);
  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.what);
    const scratch_directory directory;
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    if (c.leaves_at_start) {
      close(fds[0]);
    } else {
      fill_pipe(fds[1]);
    }
    const pid_t pid = start_program({"1", "99999", "640"}, directory, fds[1]);
    ASSERT_GT(pid, 0);
    close(fds[1]);
    if (!c.leaves_at_start) {
      EXPECT_TRUE(wait_until_blocked_in_pipe_write(pid));
      close(fds[0]);
    }
    EXPECT_EQ(exit_status_of(pid), 1);
    EXPECT_EQ(directory.read("factors.txt"), joined(expected.factor_lines));
    EXPECT_EQ(directory.read("errors.txt"), "sorvek: could not write standard output: Broken pipe\n");
  }
}

}  // namespace
}  // namespace sorvek::test_support
