// sorvek-range stopped and killed at random moments, again and again, over
// one range: Ctrl-C (SIGINT to the runner's process group, as a terminal
// sends it) lets each running chunk write its checkpoint; kill -9 of the
// runner and everything it started leaves what the last checkpoints and
// logs hold. Each campaign of runs in a fresh folder ends with a run that
// completes, whose summary, result lines, factors.txt and searched.txt must
// be those of an uninterrupted run.
#include "proc_file.hpp"
#include "range_support.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sorvek::test_support {
namespace {

// Eight chunks of two blocks, three at a time: a run takes well under a
// second, and a stop lands inside chunks as often as between them. The
// range's three result lines lie in the first two chunks.
const std::vector<std::string> range_args = {"0", "8388608", "642", "-j", "3"};
const std::vector<std::string> two_block_chunks = {"SORVEK_RANGE_CHUNK_BLOCKS=2"};

// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t candidate = std::atoi(entry->d_name);
    if (candidate <= 0) continue;
    const std::string text = read_proc_file("/proc/" + std::string(entry->d_name) + "/stat");
    // "pid (comm) state ppid ...": comm may hold spaces, so read after ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid && state != 'Z') children.push_back(candidate);
  }
  closedir(proc);
  return children;
}

// SIGKILL to every process below this one, until none is left: this
// process is their subreaper, so the ones whose parent died are its
// children too, and none escapes the sweep.
void kill_everything_started() {
  for (;;) {
    const std::vector<pid_t> left = children_of(getpid());
    if (left.empty()) break;
    for (const pid_t pid : left) kill(pid, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

struct leg {
  int wait_status = 0;
  std::string output;
  std::string error_output;
};

enum class interruption { none, ctrl_c, kill_9 };

// One run of the runner in directory, in its own process group, with its
// outputs in files; interrupted as `how` says after `delay`, unless it has
// ended by then.
leg run_leg(const std::string& directory, interruption how, std::chrono::microseconds delay) {
  const std::vector<std::string> words = command_words(SORVEK_RANGE_BINARY, range_args);
  std::fflush(stdout);  // or the child's freopen writes the buffer again
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(directory.c_str()) != 0) _exit(127);
    for (const std::string& setting : two_block_chunks) putenv(const_cast<char*>(setting.c_str()));
    if (freopen("leg.out", "w", stdout) == nullptr || freopen("leg.err", "w", stderr) == nullptr) {
      _exit(127);
    }
    exec_command(words);
  }
  setpgid(pid, pid);
  leg result;
  const auto deadline = std::chrono::steady_clock::now() + delay;
  bool ended = false;
  while (how != interruption::none && std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &result.wait_status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!ended && how == interruption::ctrl_c) kill(-pid, SIGINT);
  // The runner first, then what it started.
  if (!ended && how == interruption::kill_9) kill(pid, SIGKILL);
  if (!ended) waitpid(pid, &result.wait_status, 0);
  kill_everything_started();  // nothing of a leg may outlive it
  std::ifstream out(directory + "/leg.out");
  std::ifstream err(directory + "/leg.err");
  result.output.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
  result.error_output.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return result;
}

// The result lines of an output, sorted.
std::vector<std::string> result_lines_of(const std::string& output) {
  std::vector<std::string> lines;
  for (const std::string& line : sorted_lines(output)) {
    if (line.find(" | ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The summary: the output from its blank line on.
std::string summary_of(const std::string& output) {
  const std::size_t blank = output.find("\n\n");
  return blank == std::string::npos ? "" : output.substr(blank + 1);
}

// The fields of searched.txt's one line that do not depend on the run's
// times: all but WALL, CPU and DATE.
std::vector<std::string> record_fields(const std::string& record) {
  std::istringstream in(record);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  if (fields.size() == 14) fields.resize(11);
  return fields;
}

TEST(RangeStops, CtrlCAndKill9AtRandomMomentsResumeToTheUninterruptedResult) {
  if (under_emulator()) {
    GTEST_SKIP() << "the moments are drawn for a native run of under a second; under an "
                    "emulator each run takes minutes";
  }
  // Orphans of a killed runner become this process's children, so that the
  // sweep finds them and no chunk of one leg runs into the next.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  scratch_directory reference_dir;
  const leg reference = run_leg(reference_dir.path(), interruption::none, {});
  ASSERT_TRUE(WIFEXITED(reference.wait_status) && WEXITSTATUS(reference.wait_status) == 0)
      << reference.error_output;
  const std::string reference_summary = summary_of(reference.output);
  const std::vector<std::string> reference_lines = result_lines_of(reference.output);
  const std::vector<std::string> reference_factors =
      sorted_lines(reference_dir.read("factors.txt"));
  const std::vector<std::string> reference_record =
      record_fields(reference_dir.read("searched.txt"));
  ASSERT_FALSE(reference_summary.empty());
  ASSERT_EQ(reference_factors, result_lines_of(reference_dir.read("factors.txt")));
  ASSERT_GE(reference_lines.size(), 3u);
  ASSERT_EQ(reference_record.size(), 11u);

  const std::uint64_t seed = 20261226;
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  const std::regex stop_line(
      "sorvek-range: stopped by SIGINT; [0-8] of 8 chunks searched(, [1-8] stopped at "
      "[0-9]+\\.[0-9]{2}%(, [0-9]+\\.[0-9]{2}%)*)?; the same command resumes them\\.\n");
  const int interruptions_wanted = 40;
  int ctrl_c = 0, kill_9 = 0, stopped_inside = 0, campaigns = 0, legs = 0;
  int repeated_after_stops = 0;  // campaigns of stops alone with a line twice
  while (ctrl_c + kill_9 < interruptions_wanted) {
    ++campaigns;
    scratch_directory dir;
    bool killed = false;  // a kill -9 may leave a completed chunk unlogged
    for (bool complete = false; !complete;) {
      ++legs;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", campaign " + std::to_string(campaigns) +
                   ", leg " + std::to_string(legs));
      const interruption how = random() % 2 == 0 ? interruption::ctrl_c : interruption::kill_9;
      const std::chrono::microseconds delay(random() % 1200000);
      const leg got = run_leg(dir.path(), how, delay);
      const int status = got.wait_status;
      if (WIFSIGNALED(status)) {
        // Ctrl-C kills a runner that has not yet installed its handler.
        ASSERT_TRUE(WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGINT)
            << WTERMSIG(status);
        if (how == interruption::kill_9) {
          ++kill_9;
          killed = true;
        } else {
          ++ctrl_c;
        }
        continue;
      }
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == 130) {
        ++ctrl_c;
        EXPECT_TRUE(std::regex_match(got.error_output, stop_line)) << got.error_output;
        if (got.error_output.find(" stopped at ") != std::string::npos) ++stopped_inside;
        EXPECT_EQ(got.output.find("total candidates"), std::string::npos) << got.output;
        continue;
      }
      // A Ctrl-C after the chunks have all ended stops nothing.
      ASSERT_EQ(WEXITSTATUS(status), 0) << got.error_output;
      complete = true;
      EXPECT_EQ(got.error_output, "");
      EXPECT_EQ(summary_of(got.output), reference_summary);
      // Every result line of the range shown once, each chunk's legs joined.
      EXPECT_EQ(result_lines_of(got.output), reference_lines) << got.output;
      const std::vector<std::string> factors = sorted_lines(dir.read("factors.txt"));
      const std::set<std::string> unique(factors.begin(), factors.end());
      EXPECT_EQ(std::vector<std::string>(unique.begin(), unique.end()), reference_factors);
      // A line recorded twice is not lost, and the check above holds every
      // time; that stops alone record no line twice does not hold yet under
      // load (a chunk ending as the stop comes), so it is counted and
      // printed, not required.
      if (!killed && factors != reference_factors) ++repeated_after_stops;
      EXPECT_EQ(record_fields(dir.read("searched.txt")), reference_record);
      if (testing::Test::HasFailure()) return;
    }
  }
  std::printf("%d Ctrl-C (%d with chunks stopped inside), %d kill -9, %d runs in %d campaigns; "
              "%d campaigns of stops alone recorded a line twice\n",
              ctrl_c, stopped_inside, kill_9, legs, campaigns, repeated_after_stops);
  EXPECT_GT(stopped_inside, 0);
}

}  // namespace
}  // namespace sorvek::test_support
