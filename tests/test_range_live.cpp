// sorvek-range while it runs, watched from outside: result lines that come
// before the run ends, the status line on a terminal and none when
// redirected, chunks sized to the job count, and a standard output that
// cannot be written. A stand-in sorvek beside a copy of the runner holds
// chunks back or fails them, so that the run is in a known state when the
// test looks.
#include "config.hpp"
#include "range_support.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace sorvek::test_support {
namespace {

// A copy of sorvek-range in dir/bin beside a `sorvek' made of script, which
// runs the real sorvek as `exec real "$@"'. Returns the copy's path.
std::string runner_beside_stand_in(const scratch_directory& dir, const std::string& script) {
  std::filesystem::create_directories(dir.file("bin"));
  const std::string runner = dir.file("bin/sorvek-range");
  std::filesystem::copy_file(SORVEK_RANGE_BINARY, runner);
  std::ofstream(dir.file("bin/sorvek")) << "#!/bin/sh\n" << script << "\n";
  chmod(dir.file("bin/sorvek").c_str(), 0755);
  return runner;
}

// Under a cross build's emulator when there is one.
std::string exec_real_sorvek() { return "exec " + shell_command(SORVEK_BINARY) + " \"$@\""; }

// Every chunk but the one that starts at k = 1 waits for the file `go'.
std::string held_back_script(const scratch_directory& dir) {
  return "[ \"$1\" = 1 ] || until [ -e '" + dir.file("go") + "' ]; do sleep 0.05; done\n" +
         exec_real_sorvek();
}

// The runner started with its standard output on a pipe or on a terminal,
// and read as it comes; standard error goes to the file `err'.
class live_run {
 public:
  live_run(const std::string& runner, const std::vector<std::string>& args,
           const scratch_directory& dir, bool on_terminal)
      : on_terminal_(on_terminal) {
    int child_end = -1;
    if (on_terminal) {
      if (openpty(&fd_, &child_end, nullptr, nullptr, nullptr) != 0) return;
    } else {
      int fds[2];
      if (pipe(fds) != 0) return;
      fd_ = fds[0];
      child_end = fds[1];
    }
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(child_end, STDOUT_FILENO);
      const int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, STDERR_FILENO);
      close(child_end);
      close(fd_);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      putenv(const_cast<char*>("SORVEK_RANGE_CHUNK_BLOCKS=1"));
      exec_command(command_words(runner, args));
    }
    close(child_end);
  }
  ~live_run() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads until the output holds text, its line ends as the terminal
  // shows them when on one ("\r\n"); false when the output ended first, or
  // after two minutes (a runner that shows nothing until the end would
  // otherwise hang the test).
  bool read_until(const std::string& wanted) {
    std::string text;
    for (const char c : wanted) {
      if (c == '\n' && on_terminal_) text += '\r';
      text += c;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      pollfd p = {fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return false;  // a terminal whose last writer left reads EIO
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Reads the rest of the output and returns the exit status, -1 when the
  // runner did not exit normally.
  int finish() {
    read_until(std::string(1, '\0'));  // never printed: reads to the end
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  bool on_terminal_;
  int fd_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
};

// The lines a terminal shows for text: a carriage return moves back to the
// start of the line, and what follows overwrites it; trailing blanks are
// not seen. A last line without its newline is kept when something shows.
std::vector<std::string> screen_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  auto end_line = [&] {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    line.clear();
    column = 0;
  };
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      end_line();
    } else {
      if (column < line.size()) line[column] = c;
      else line += c;
      ++column;
    }
  }
  if (line.find_first_not_of(' ') != std::string::npos) end_line();
  return lines;
}

TEST(RangeLive, ResultLinesAppearWhileLaterChunksAreStillHeldBack) {
  const std::vector<std::string> range = {"0", "1048576", "640"};  // two one-block chunks
  scratch_directory single_dir;
  const program_result single = run_program(range, single_dir.path());
  const std::string expected =
      searching_line("1", "1048575", "640", 2) + result_lines_and_summary(single.output);
  const std::string last_line_of_first_chunk = "5527*2^640+1 | 7^2^639+6^2^639\n";
  ASSERT_NE(expected.find(last_line_of_first_chunk), std::string::npos);
  const std::string status_while_held = "Chunks: 1 done, 1 running, 0 left; ";

  for (const bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal ? "on a terminal" : "on a pipe");
    scratch_directory dir;
    const std::string runner = runner_beside_stand_in(dir, held_back_script(dir));
    std::vector<std::string> args = range;
    args.insert(args.end(), {"-j", "2"});
    live_run run(runner, args, dir, on_terminal);
    const bool shown_early = run.read_until(last_line_of_first_chunk);
    const bool running = run.running();
    // On a terminal the status line tells of the held chunk.
    const bool status_shown = on_terminal && run.read_until(status_while_held);
    std::ofstream(dir.file("go")).close();
    const int exit_status = run.finish();

    EXPECT_TRUE(shown_early) << "output before the held chunk ran:\n" << run.output();
    EXPECT_TRUE(running) << "the runner ended while a chunk was held back";
    EXPECT_EQ(exit_status, 0) << dir.read("err");
    if (on_terminal) {
      EXPECT_TRUE(status_shown) << run.output();
      // Result lines and the summary overwrite the status line cleanly:
      // the terminal shows exactly what a redirected run prints.
      EXPECT_EQ(screen_lines(run.output()), screen_lines(expected)) << run.output();
    } else {
      EXPECT_EQ(run.output(), expected);  // no status line, nothing else
    }
  }
}

// The first status lines rest on chunks starting up: the time left reads
// "estimating" until a chunk has ended (or a minute has passed).
TEST(RangeLive, TheTimeLeftIsEstimatedOnlyOnceAChunkHasEnded) {
  const std::vector<std::string> range = {"0", "1048576", "640"};
  scratch_directory single_dir;
  const program_result single = run_program(range, single_dir.path());
  scratch_directory dir;
  // Both chunks show half their candidates searched, then wait.
  const std::string runner = runner_beside_stand_in(
      dir, "printf 'k=%s, 50.00%%, 0.30 Mk/s\\r' $(($1 + 262144))\nuntil [ -e '" +
               dir.file("go") + "' ]; do sleep 0.05; done\n" + exec_real_sorvek());
  std::vector<std::string> args = range;
  args.insert(args.end(), {"-j", "2"});
  live_run run(runner, args, dir, true);
  const std::string estimating_status = "candidates/s, estimating the time left";
  const bool estimating = run.read_until(estimating_status);
  std::ofstream(dir.file("go")).close();
  EXPECT_EQ(run.finish(), 0) << dir.read("err");
  EXPECT_TRUE(estimating) << run.output();
  EXPECT_TRUE(std::regex_search(run.output(),
                                std::regex("Chunks: 0 done, 2 running, 0 left; [0-9]+ "
                                           "candidates/s, estimating the time left")))
      << run.output();
  EXPECT_EQ(run.output().find(" left; 0 candidates/s"), std::string::npos);
  EXPECT_EQ(screen_lines(run.output()),
            screen_lines(searching_line("1", "1048575", "640", 2) +
                         result_lines_and_summary(single.output)));
}

// Started at once on one folder, one runner searches and the other is
// refused at once with nothing written; so is one started while the first
// still runs.
TEST(RangeLive, OneRunnerPerWorkFolder) {
  const std::vector<std::string> args = {"0", "1048576", "640", "-j", "2"};
  const std::string folder = "sorvek-range-1-1048575-640";
  const std::string in_use = "sorvek-range: the work folder `" + folder +
                             "' is in use by another sorvek-range; nothing was searched.\n";
  scratch_directory single_dir;
  const program_result single = run_program({"0", "1048576", "640"}, single_dir.path());
  scratch_directory dir;
  const std::string runner = runner_beside_stand_in(dir, held_back_script(dir));
  pid_t pids[2] = {-1, -1};
  // Whatever the test finds, the held chunk is let go and both runners are
  // waited for before the directory goes.
  struct let_go {
    const scratch_directory& dir;
    pid_t* pids;
    ~let_go() {
      std::ofstream(dir.file("go")).close();
      for (int i = 0; i < 2; ++i) {
        if (pids[i] > 0) waitpid(pids[i], nullptr, 0);
      }
    }
  } release{dir, pids};
  for (int i = 0; i < 2; ++i) {
    pids[i] = fork();
    if (pids[i] == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      putenv(const_cast<char*>("SORVEK_RANGE_CHUNK_BLOCKS=1"));
      freopen(("run" + std::to_string(i) + ".out").c_str(), "w", stdout);
      freopen(("run" + std::to_string(i) + ".err").c_str(), "w", stderr);
      exec_command(command_words(runner, args));
    }
  }
  int refused = -1;
  int status = 0;
  for (int tries = 0; refused < 0 && tries < 2000; ++tries) {
    for (int i = 0; i < 2 && refused < 0; ++i) {
      if (waitpid(pids[i], &status, WNOHANG) == pids[i]) refused = i;
      if (refused == i) pids[i] = -1;
    }
    usleep(10000);
  }
  ASSERT_GE(refused, 0) << "neither runner ended while a chunk was held back";
  const std::string name = "run" + std::to_string(refused);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(dir.read(name + ".out"), "");
  EXPECT_EQ(dir.read(name + ".err"), in_use);

  // Once the chunk not held back is logged, the folder stands still.
  while (dir.read(folder + "/joblog").find("\n1\t") == std::string::npos &&
         waitpid(pids[1 - refused], nullptr, WNOHANG) == 0) {
    usleep(10000);
  }
  std::vector<std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file(folder))) {
    before.push_back(entry.path().filename().string() + ":" +
                     dir.read(folder + "/" + entry.path().filename().string()));
  }
  const program_result later = run_executable(runner, args, dir.path(), one_block_chunks);
  std::vector<std::string> after;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file(folder))) {
    after.push_back(entry.path().filename().string() + ":" +
                    dir.read(folder + "/" + entry.path().filename().string()));
  }
  EXPECT_EQ(later.exit_status, 1);
  EXPECT_EQ(later.output, "");
  EXPECT_EQ(later.error_output, in_use);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);

  std::ofstream(dir.file("go")).close();
  waitpid(pids[1 - refused], &status, 0);
  pids[0] = pids[1] = -1;  // both waited for
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string ran = "run" + std::to_string(1 - refused);
  EXPECT_EQ(dir.read(ran + ".out"),
            searching_line("1", "1048575", "640", 2) + result_lines_and_summary(single.output));
  EXPECT_EQ(dir.read(factors_file_name), single_dir.read(factors_file_name));
  const std::string log = dir.read(folder + "/joblog");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;  // the header and two chunks
}

// A chunk that fails is named with the machine that ran it and the first
// line it wrote on standard error.
TEST(RangeLive, TheFirstFailedChunkIsShownWithItsHostAndItsFirstError) {
  struct failure_case {
    const char* what;
    std::string script;
    bool remote;
    std::string said;  // the end of the runner's standard error
  };
  const failure_case cases[] = {
      {"here", "echo \"sorvek: cannot search $1-$2 here\" >&2\necho second >&2\nexit 3", false,
       "sorvek-range: chunk 1-524287 failed on this machine: sorvek: cannot search 1-524287 here\n"},
      {"elsewhere", "echo \"sorvek: not installed\" >&2\nexit 127", true,
       "sorvek-range: chunk 1-524287 failed on elsewhere: sorvek: not installed\n"},
      {"with an escape sequence", "printf 'sorvek: \\033[2Jgone\\r\\n' >&2\nexit 1", false,
       "sorvek-range: chunk 1-524287 failed on this machine: sorvek: \\x1b[2Jgone\\r\n"},
      {"at length", "head -c 300 /dev/zero | tr '\\0' x >&2\nexit 1", false,
       "sorvek-range: chunk 1-524287 failed on this machine: " + std::string(200, 'x') +
           " ... (300 bytes)\n"},
      {"silently", "exit 1", false,
       "sorvek-range: chunk 1-524287 failed on this machine: exit status 1, signal 0\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory dir;
    const std::string runner = runner_beside_stand_in(dir, c.script);
    std::vector<std::string> args = {"0", "1048576", "640", "-j", "1"};
    if (c.remote) {
      std::filesystem::create_directories(dir.file("remote"));
      write_fake_ssh(dir.file("fake-ssh"), dir.file("remote"));
      args.insert(args.end(), {"--ssh", dir.file("fake-ssh"), "-S", "1/elsewhere"});
    }
    const program_result result = run_executable(runner, args, dir.path(), one_block_chunks);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.error_output.ends_with(c.said)) << result.error_output;
    EXPECT_NE(result.error_output.find("2 of 2 chunks failed"), std::string::npos);
  }
}

// Sized for the jobs: a range of 8 blocks in chunks of at most 512 blocks
// makes one chunk on one job unless the chunks shrink. The stand-in fails
// every chunk at once, so that only the plan is made.
TEST(RangeLive, ChunksShrinkToTheJobCount) {
  struct shrink_case {
    std::vector<std::string> options;
    std::vector<std::string> environment;
    std::uint64_t chunks;
  };
  const shrink_case cases[] = {
      {{"-j", "1"}, {}, 4},
      {{"-j", "2"}, {}, 8},
      {{"-j", "9"}, {}, 8},  // one block each: no chunk is smaller
      {{"-S", "1/:"}, {}, 4},
      {{"-j", "1"}, {"SORVEK_RANGE_CHUNK_BLOCKS=1"}, 8},  // the largest chunk
  };
  const std::uint64_t range_blocks = 8;
  const std::string folder = "sorvek-range-1-4194303-640";
  for (const shrink_case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    scratch_directory dir;
    const std::string runner = runner_beside_stand_in(dir, "exit 1");
    std::vector<std::string> args = {"0", "4194304", "640"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const program_result result = run_executable(runner, args, dir.path(), c.environment);
    EXPECT_EQ(result.output, searching_line("1", "4194303", "640", c.chunks));
    EXPECT_NE(result.error_output.find(std::to_string(c.chunks) + " of " +
                                       std::to_string(c.chunks) + " chunks failed"),
              std::string::npos)
        << result.error_output;
    EXPECT_EQ(result.exit_status, 1);
    // Whole blocks, the same number in each.
    std::string chunk_list;
    const std::uint64_t span = range_blocks / c.chunks * 524288;
    for (std::uint64_t j = 0; j < c.chunks; ++j) {
      chunk_list += std::to_string(1 + j * span) + " " + std::to_string(j * span + span - 1) + "\n";
    }
    EXPECT_EQ(dir.read(folder + "/chunks"), chunk_list);
  }
}

TEST(RangeLive, ShrunkChunksSumToTheSummaryOfOneRun) {
  const std::vector<std::string> range = {"0", "2097152", "640"};  // four blocks
  scratch_directory dir;
  scratch_directory single_dir;
  const program_result single = run_program(range, single_dir.path());
  std::vector<std::string> args = range;
  args.insert(args.end(), {"-j", "2"});
  const program_result ranged = run_range(args, dir.path(), {});
  EXPECT_EQ(ranged.output,
            searching_line("1", "2097151", "640", 4) + result_lines_and_summary(single.output));
  EXPECT_EQ(ranged.exit_status, 0) << ranged.error_output;
  EXPECT_EQ(dir.read("factors.txt"), single_dir.read("factors.txt"));
}

// Standard output on a full disk, closed, or a pipe whose reader has gone:
// the search still runs to its end and records every factor, and the run
// fails with the reason, once, on standard error.
TEST(RangeLive, AStandardOutputThatCannotBeWrittenFailsTheRunAtItsEnd) {
  enum class sink { full_disk, closed, pipe_without_reader };
  struct sink_case {
    const char* what;
    sink how;
    const char* reason;
  };
  const sink_case cases[] = {
      {"/dev/full", sink::full_disk, "No space left on device"},
      {"closed", sink::closed, "Bad file descriptor"},
      {"a pipe without reader", sink::pipe_without_reader, "Broken pipe"},
  };
  scratch_directory single_dir;
  const program_result single = run_program({"0", "600000", "640"}, single_dir.path());
  for (const sink_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory dir;
    int err_fds[2];
    ASSERT_EQ(pipe(err_fds), 0);
    int out_fds[2] = {-1, -1};
    if (c.how == sink::pipe_without_reader) {
      ASSERT_EQ(pipe(out_fds), 0);
      close(out_fds[0]);  // gone before the runner writes a byte
    }
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(err_fds[1], STDERR_FILENO);
      close(err_fds[0]);
      close(err_fds[1]);
      if (c.how == sink::full_disk) dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
      if (c.how == sink::closed) close(STDOUT_FILENO);
      if (c.how == sink::pipe_without_reader) dup2(out_fds[1], STDOUT_FILENO);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      putenv(const_cast<char*>("SORVEK_RANGE_CHUNK_BLOCKS=1"));
      exec_command(command_words(SORVEK_RANGE_BINARY, {"0", "600000", "640", "-j", "2"}));
    }
    if (out_fds[1] >= 0) close(out_fds[1]);
    close(err_fds[1]);
    std::string error_output;
    char buffer[4096];
    for (ssize_t got; (got = read(err_fds[0], buffer, sizeof buffer)) > 0;) {
      error_output.append(buffer, static_cast<std::size_t>(got));
    }
    close(err_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(error_output,
              std::string("sorvek-range: could not write standard output: ") + c.reason + "\n");
    EXPECT_EQ(dir.read("factors.txt"), single_dir.read("factors.txt"));
    EXPECT_FALSE(dir.read("factors.txt").empty());
  }
}

}  // namespace
}  // namespace sorvek::test_support
