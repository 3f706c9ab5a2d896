// The checkpoint of a run: its text read back strictly, every damaged or
// foreign file refused by the program with one line and left as it was,
// and runs killed at random moments whose resumed legs end with the summary
// and factors.txt of a run never interrupted.
#include "config.hpp"
#include "driver/checkpoint.hpp"
#include "driver/version.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace sorvek {
namespace {

using test_support::scratch_directory;

// 64-bit FNV-1a written out again, so that the tests can forge a
// checkpoint whose checksum holds and whose content is foreign.
std::string with_checksum(const std::string& body) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const char c : body) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return body + "checksum=" + hex + "\n";
}

std::string without_checksum(const std::string& text) {
  return text.substr(0, text.rfind("checksum="));
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The search of the program tests below: four blocks, so that the run has
// a deep sieve, with three factors, in its first and third blocks.
const search_range search = {1, 4 * block_k_span - 1, 642};

checkpoint_state sample_state() {
  checkpoint_state s;
  s.range = search;
  s.next_k = search.k0 + 2 * block_k_span;
  s.sieve_survivors = 40000;
  s.prp_count = 3000;
  s.factors = {3, 1};
  s.factors_offset = 88;
  return s;
}

TEST(CheckpointText, ReadsBackWhatItWrites) {
  const checkpoint_state written = sample_state();
  const checkpoint_reading r = parse_checkpoint(format_checkpoint(written), search);
  ASSERT_EQ(r.fault, checkpoint_fault::none) << r.why;
  EXPECT_EQ(r.state.next_k, written.next_k);
  EXPECT_EQ(r.state.sieve_survivors, written.sieve_survivors);
  EXPECT_EQ(r.state.prp_count, written.prp_count);
  EXPECT_EQ(r.state.factors.reported, written.factors.reported);
  EXPECT_EQ(r.state.factors.unrecorded, written.factors.unrecorded);
  EXPECT_EQ(r.state.factors_offset, written.factors_offset);
  EXPECT_EQ(format_checkpoint(written), with_checksum(without_checksum(format_checkpoint(written))))
      << "the checksum is not 64-bit FNV-1a of the lines before it";
}

// Every prefix of a checkpoint is a file cut short, and every change of a
// single byte one that a disk or an editor made: FNV-1a's steps are each
// a bijection of its state, so no such change keeps the checksum.
TEST(CheckpointText, EveryTruncationAndEveryChangedByteIsRefused) {
  const std::string text = format_checkpoint(sample_state());
  for (std::size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    const checkpoint_fault fault = parse_checkpoint(text.substr(0, length), search).fault;
    EXPECT_TRUE(fault == checkpoint_fault::truncated || fault == checkpoint_fault::corrupt);
    if (length == 0 || text[length - 1] == '\n') {
      EXPECT_EQ(fault, checkpoint_fault::truncated);
    }
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (const char flip : {'\x01', '\x20'}) {
      std::string changed = text;
      changed[i] = static_cast<char>(changed[i] ^ flip);
      SCOPED_TRACE("byte " + std::to_string(i) + " changed to " + std::to_string(changed[i]));
      EXPECT_NE(parse_checkpoint(changed, search).fault, checkpoint_fault::none);
    }
  }
  EXPECT_EQ(parse_checkpoint(text + "x", search).fault, checkpoint_fault::truncated);
  EXPECT_EQ(parse_checkpoint(text + text, search).fault, checkpoint_fault::corrupt);
}

// Files whose checksum holds but whose content is not this search's, or
// could not be any search's.
TEST(CheckpointText, ForeignAndImpossibleContentIsRefused) {
  const std::string body = without_checksum(format_checkpoint(sample_state()));
  struct refusal {
    std::string body;
    checkpoint_fault fault;
    std::string why;  // checked unless empty
  };
  const std::string version_line = std::string("version=") + version + "\n";
  const refusal refusals[] = {
      {replaced(body, version_line, "version=1.0.7\n"), checkpoint_fault::other_version,
       std::string("was written by sorvek 1.0.7, not ") + version},
      {replaced(body, "n=642\n", "n=643\n"), checkpoint_fault::other_search,
       "is for k*2^643+1, 1 <= k <= 2097151, not k*2^642+1, 1 <= k <= 2097151"},
      {replaced(body, "k0=1\n", "k0=3\n"), checkpoint_fault::other_search, ""},
      {replaced(body, "k1=2097151\n", "k1=2097149\n"), checkpoint_fault::other_search, ""},
      {replaced(body, "next_k=1048577\n", "next_k=1048579\n"), checkpoint_fault::corrupt,
       "is corrupt: its counts cannot be this search's"},
      {replaced(body, "next_k=1048577\n", "next_k=2097153\n"), checkpoint_fault::corrupt, ""},
      {replaced(body, "sieve_survivors=40000\n", "sieve_survivors=524289\n"),
       checkpoint_fault::corrupt, ""},
      {replaced(body, "prp_count=3000\n", "prp_count=40001\n"), checkpoint_fault::corrupt, ""},
      {replaced(body, "unrecorded=1\n", "unrecorded=4\n"), checkpoint_fault::corrupt, ""},
      {replaced(body, "prp_count=3000\n", "prp_count=03000\n"), checkpoint_fault::corrupt,
       "is corrupt: line 8 is not what a checkpoint holds"},
      {replaced(body, "prp_count=3000\n", "prp_count=+3000\n"), checkpoint_fault::corrupt, ""},
      {replaced(body, "factors=3\n", "factors=18446744073709551616\n"), checkpoint_fault::corrupt,
       ""},
      {replaced(body, "factors=3\n", ""), checkpoint_fault::corrupt, ""},
      {body + "extra=1\n", checkpoint_fault::corrupt, ""},
      {replaced(body, version_line, "version=1.0.8\x1b[2J\n"), checkpoint_fault::corrupt,
       "is corrupt: line 2 is not what a checkpoint holds"},
      {replaced(body, "sorvek checkpoint\n", "sorvek chekpoint\n"), checkpoint_fault::corrupt,
       ""},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.body);
    const checkpoint_reading got = parse_checkpoint(with_checksum(r.body), search);
    EXPECT_EQ(got.fault, r.fault);
    if (!r.why.empty()) {
      EXPECT_EQ(got.why, r.why);
    }
  }
  // An empty range (an even k0 = k1) checkpoints k0' before it ends.
  checkpoint_state empty{};
  empty.range = {11, 9, 700};
  empty.next_k = 11;
  EXPECT_EQ(parse_checkpoint(format_checkpoint(empty), empty.range).fault, checkpoint_fault::none);
}

// The summary of an output, its four lines; empty when there is none. The
// newline before them ends a progress line where a slow run printed one.
std::string summary_of(const std::string& output) {
  const std::size_t at = output.rfind("\n100.00% total");
  return at == std::string::npos ? "" : output.substr(at + 1);
}

std::vector<std::string> search_args() {
  return {std::to_string(search.k0), std::to_string(search.k1), std::to_string(search.n)};
}

// The program refuses every such file before it prints anything, with one
// line on standard error and status 1, and leaves the file as it was.
TEST(CheckpointProgram, DamagedOrForeignFilesAreRefusedAndLeftAlone) {
  const std::string good = format_checkpoint(sample_state());
  const std::string other_n = with_checksum(replaced(without_checksum(good), "n=642\n", "n=643\n"));
  struct refusal {
    const char* what;
    std::string content;
    std::string message;  // after "sorvek: SORVEK_CHECKPOINT=cp "
  };
  const refusal refusals[] = {
      {"cut inside the checksum", good.substr(0, good.size() - 5),
       "is truncated: it does not end in a newline."},
      {"cut before the checksum", without_checksum(good), "is truncated: it has no checksum line."},
      {"empty", "", "is truncated: it does not end in a newline."},
      {"a changed count", replaced(good, "prp_count=3000", "prp_count=3001"),
       "is corrupt: its checksum does not match."},
      {"another n", other_n,
       "is for k*2^643+1, 1 <= k <= 2097151, not k*2^642+1, 1 <= k <= 2097151."},
      {"too long", std::string(5000, '\n'), "is corrupt: it is too long for a checkpoint."},
      {"another version",
       with_checksum(replaced(without_checksum(good), std::string("version=") + version,
                              "version=0.9")),
       std::string("was written by sorvek 0.9, not ") + version + "."},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const scratch_directory directory;
    { std::ofstream(directory.file("cp"), std::ios::binary) << r.content; }
    const test_support::program_result result = test_support::run_executable(
        SORVEK_BINARY, search_args(), directory.path(), {"SORVEK_CHECKPOINT=cp"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error_output, "sorvek: SORVEK_CHECKPOINT=cp " + r.message + "\n");
    EXPECT_EQ(directory.read("cp"), r.content);
    EXPECT_FALSE(std::ifstream(directory.file("cp.tmp")).good());
    EXPECT_FALSE(std::ifstream(directory.file("factors.txt")).good());
  }
  // Files that are no checkpoint: a folder, and factors.txt, missing or
  // not, which a checkpoint's rename would replace.
  struct other_file {
    const char* setting;
    const char* factors;  // factors.txt's content; nullptr for none
    const char* message;
  };
  const other_file others[] = {
      {"SORVEK_CHECKPOINT=.", nullptr,
       "sorvek: SORVEK_CHECKPOINT=. cannot be read (Is a directory).\n"},
      {"SORVEK_CHECKPOINT=factors.txt", nullptr,
       "sorvek: SORVEK_CHECKPOINT=factors.txt names factors.txt, which holds the factors.\n"},
      {"SORVEK_CHECKPOINT=./factors.txt", "141*2^640+1 | 11^2^639+8^2^639\n",
       "sorvek: SORVEK_CHECKPOINT=./factors.txt names factors.txt, which holds the factors.\n"},
  };
  for (const other_file& o : others) {
    SCOPED_TRACE(o.setting);
    const scratch_directory directory;
    if (o.factors != nullptr) std::ofstream(directory.file("factors.txt")) << o.factors;
    const test_support::program_result result = test_support::run_executable(
        SORVEK_BINARY, search_args(), directory.path(), {o.setting});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error_output, o.message);
    EXPECT_EQ(directory.read("factors.txt"), o.factors == nullptr ? "" : o.factors);
  }
}

// A resumed run takes its counts from the checkpoint: an earlier leg's
// factor that factors.txt did not get still makes the run exit 1, with the
// summary's counts those of the checkpoint plus the blocks searched now.
TEST(CheckpointProgram, AnEarlierLegsUnrecordedFactorStillFailsTheRun) {
  const scratch_directory reference_directory;
  const test_support::program_result reference =
      test_support::run_executable(SORVEK_BINARY, search_args(), reference_directory.path());
  ASSERT_EQ(reference.exit_status, 0);
  // The last block alone, searched as a range of its own, gives the counts
  // of the three blocks before it when taken from the whole range's.
  const search_range last_block = {search.k0 + 3 * block_k_span, search.k1, search.n};
  const scratch_directory part_directory;
  const test_support::program_result part = test_support::run_executable(
      SORVEK_BINARY,
      {std::to_string(last_block.k0), std::to_string(last_block.k1), std::to_string(search.n)},
      part_directory.path());
  ASSERT_EQ(part.exit_status, 0);
  const auto count_in = [](const std::string& output, const char* label) {
    const std::size_t at = output.find(label);
    return at == std::string::npos ? 0 : std::stoull(output.substr(at + std::strlen(label)));
  };
  struct leg_case { std::uint64_t unrecorded; int exit_status; };
  for (const leg_case c : {leg_case{0, 0}, leg_case{1, 1}}) {
    SCOPED_TRACE("unrecorded " + std::to_string(c.unrecorded));
    checkpoint_state s;
    s.range = search;
    s.next_k = last_block.k0;
    const std::uint64_t total = count_in(reference.output, "total candidates (") -
                                count_in(part.output, "total candidates (");
    s.sieve_survivors = total - (count_in(reference.output, "removed by sieve (") -
                                 count_in(part.output, "removed by sieve ("));
    s.prp_count = count_in(reference.output, "tested (") - count_in(part.output, "tested (");
    s.factors = {3, c.unrecorded};
    const scratch_directory directory;
    { std::ofstream(directory.file("cp"), std::ios::binary) << format_checkpoint(s); }
    const test_support::program_result result = test_support::run_executable(
        SORVEK_BINARY, search_args(), directory.path(), {"SORVEK_CHECKPOINT=cp"});
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(summary_of(result.output), summary_of(reference.output));
    EXPECT_NE(result.output.find("Resuming at k=1572865, 75.00% searched.\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.error_output, "");
    EXPECT_FALSE(std::ifstream(directory.file("cp")).good());
  }
}

// sorvek-range's chunks are searches of their own: a SORVEK_CHECKPOINT in
// the user's environment must not reach them, or two chunks running at
// once would share the file and refuse each other's.
TEST(CheckpointProgram, RangeRunnerChunksDoNotShareTheUsersCheckpoint) {
  if (test_support::under_emulator()) GTEST_SKIP() << "the runner's tests cover emulated runs";
  const scratch_directory directory;
  const test_support::program_result result = test_support::run_executable(
      SORVEK_RANGE_BINARY, {"0", "2097152", "640", "-j", "4"}, directory.path(),
      {"SORVEK_CHECKPOINT=cp", "SORVEK_RANGE_CHUNK_BLOCKS=1"});
  EXPECT_EQ(result.exit_status, 0) << result.error_output;
  EXPECT_EQ(result.error_output, "");
  EXPECT_NE(summary_of(result.output), "");
  EXPECT_FALSE(std::ifstream(directory.file("cp")).good());
}

// One run of the program, interrupted as `plan` says, its output and how
// it ended.
struct interruption {
  enum kind { none, kill, term_then_kill, kill_after_lines } what = none;
  std::chrono::microseconds delay{0};       // from the start, for kill and SIGTERM
  int stop_signal = SIGTERM;               // SIGTERM or SIGINT, then SIGKILL
  std::chrono::microseconds kill_after{0};  // from the stop signal to SIGKILL
  int lines = 0;                            // result lines seen before SIGKILL
};

struct leg {
  std::string output;
  std::string error_output;
  int wait_status = 0;
};

int count_result_lines(const std::string& output) {
  int count = 0;
  for (std::size_t at = output.find(" | "); at != std::string::npos; at = output.find(" | ", at + 1)) {
    ++count;
  }
  return count;
}

leg run_leg(const std::string& directory, const interruption& plan) {
  const std::vector<std::string> words = test_support::command_words(SORVEK_BINARY, search_args());
  int out_fds[2], err_fds[2];
  leg result;
  if (pipe(out_fds) != 0 || pipe(err_fds) != 0) return result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fds[1], STDOUT_FILENO);
    dup2(err_fds[1], STDERR_FILENO);
    for (int fd : {out_fds[0], out_fds[1], err_fds[0], err_fds[1]}) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(127);
    putenv(const_cast<char*>("SORVEK_CHECKPOINT=cp"));
    test_support::exec_command(words);
  }
  close(out_fds[1]);
  close(err_fds[1]);
  pollfd fds[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.error_output};
  interruption::kind pending = plan.what;
  auto deadline = start + plan.delay;
  for (int open_pipes = 2; open_pipes > 0;) {
    const auto now = std::chrono::steady_clock::now();
    if (pending == interruption::kill_after_lines && count_result_lines(result.output) >= plan.lines) {
      ::kill(pid, SIGKILL);
      pending = interruption::none;
    }
    if ((pending == interruption::kill || pending == interruption::term_then_kill) &&
        now >= deadline) {
      if (pending == interruption::kill) {
        ::kill(pid, SIGKILL);
        pending = interruption::none;
      } else {
        ::kill(pid, plan.stop_signal);
        pending = interruption::kill;
        deadline = now + plan.kill_after;
      }
      continue;
    }
    int timeout_ms = -1;
    if (pending == interruption::kill || pending == interruption::term_then_kill) {
      timeout_ms = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
    }
    if (poll(fds, 2, timeout_ms) < 0) break;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  waitpid(pid, &result.wait_status, 0);
  return result;
}

// The resume point of a leg: the checkpoint's next_k, 0 when there is none.
std::uint64_t checkpoint_next_k(const scratch_directory& directory) {
  const std::string text = directory.read("cp");
  if (text.empty()) return 0;
  const checkpoint_reading r = parse_checkpoint(text, search);
  EXPECT_EQ(r.fault, checkpoint_fault::none) << "a kill left a checkpoint refused: " << r.why;
  return r.fault == checkpoint_fault::none ? r.state.next_k : 0;
}

// The result lines of an output, each with its newline, in order, whose k
// is at least k_from.
std::string result_lines_from(const std::string& output, std::uint64_t k_from) {
  std::string lines;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = output.substr(start, end + 1 - start);
    line.erase(0, line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
    if (line.find(" | ") == std::string::npos) continue;
    const std::uint64_t k = line.starts_with("2^") ? 1 : std::stoull(line);
    if (k >= k_from) lines += line;
  }
  return lines;
}

// Kill -9 at random moments: at any time, within a quarter of a second
// after a SIGTERM (before, while or after the state is written), and
// right after a result line is shown, when the line is in factors.txt and
// the next checkpoint is not yet written. Each campaign of legs, in a fresh
// folder, ends with a leg that completes; its summary and factors.txt must
// be the uninterrupted run's, and the lines it prints those past the point
// it resumed from. The SIGTERMs make the checkpoints that let the
// campaigns advance, since a test this short sees no progress period.
TEST(CheckpointProgram, RunsKilledAtRandomMomentsResumeToTheUninterruptedResult) {
  if (test_support::under_emulator()) {
    GTEST_SKIP() << "the moments are drawn for a native run of about 0.5 s; under an "
                    "emulator the legs would take minutes each";
  }
  const scratch_directory reference_directory;
  const test_support::program_result reference =
      test_support::run_executable(SORVEK_BINARY, search_args(), reference_directory.path());
  ASSERT_EQ(reference.exit_status, 0);
  const std::string reference_factors = reference_directory.read("factors.txt");
  const std::string reference_summary = summary_of(reference.output);
  ASSERT_EQ(count_result_lines(reference.output), 3);
  ASSERT_NE(reference_summary, "");

  const std::uint64_t seed = 20261225;
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  const int kills_wanted = 100;
  int kills = 0, stops = 0, campaigns = 0, legs = 0;
  while (kills < kills_wanted) {
    ++campaigns;
    const scratch_directory directory;
    for (bool complete = false; !complete;) {
      ++legs;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", campaign " + std::to_string(campaigns) +
                   ", leg " + std::to_string(legs));
      const std::uint64_t resume_k = checkpoint_next_k(directory);
      interruption plan;
      switch (random() % 4) {
        case 0:
        case 1:
          plan.what = interruption::kill;
          plan.delay = std::chrono::microseconds(random() % 600000);
          break;
        case 2:
          plan.what = interruption::term_then_kill;
          plan.stop_signal = random() % 2 == 0 ? SIGTERM : SIGINT;
          plan.delay = std::chrono::microseconds(random() % 600000);
          // A stop waits for the end of a block, about 0.1 s.
          plan.kill_after = std::chrono::microseconds(random() % 250000);
          break;
        default:
          plan.what = interruption::kill_after_lines;
          plan.lines = 1 + static_cast<int>(random() % 3);
          break;
      }
      const leg got = run_leg(directory.path(), plan);
      const int status = got.wait_status;
      if (WIFSIGNALED(status)) {
        // A stop signal kills a run before main has installed its handler.
        ASSERT_TRUE(WTERMSIG(status) == SIGKILL || WTERMSIG(status) == plan.stop_signal)
            << WTERMSIG(status);
        if (WTERMSIG(status) == SIGKILL) ++kills;
        // A kill after the summary and the removal has a complete run.
        complete = !summary_of(got.output).empty() &&
                   !std::ifstream(directory.file("cp")).good();
      } else {
        ASSERT_TRUE(WIFEXITED(status));
        const int exit_status = WEXITSTATUS(status);
        ASSERT_TRUE(exit_status == 0 || exit_status == 128 + plan.stop_signal)
            << exit_status << ": " << got.error_output;
        if (exit_status != 0) {
          ++stops;
          EXPECT_EQ(summary_of(got.output), "");
          const std::uint64_t stop_k = checkpoint_next_k(directory);
          EXPECT_NE(stop_k, 0u) << "stopped without a checkpoint";
          const std::regex stop_message(
              "sorvek: stopped by " + std::string(plan.stop_signal == SIGINT ? "SIGINT" : "SIGTERM") +
              " at k=" + std::to_string(stop_k) +
              R"(, [0-9]+\.[0-9]{2}% searched; the same command resumes there from cp\.\n)");
          EXPECT_TRUE(std::regex_match(got.error_output, stop_message)) << got.error_output;
          continue;
        }
        complete = true;
        EXPECT_EQ(got.error_output, "");
        EXPECT_EQ(got.output.find("Resuming at k=") != std::string::npos, resume_k != 0);
        EXPECT_EQ(result_lines_from(got.output, 0),
                  result_lines_from(reference.output, resume_k == 0 ? search.k0 : resume_k));
      }
      if (complete) {
        EXPECT_EQ(summary_of(got.output), reference_summary);
        EXPECT_EQ(directory.read("factors.txt"), reference_factors);
        EXPECT_FALSE(std::ifstream(directory.file("cp")).good());
        EXPECT_FALSE(std::ifstream(directory.file("cp.tmp")).good());
      } else {
        checkpoint_next_k(directory);  // a file there must be whole
      }
      if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) return;
    }
  }
  std::printf("%d kills, %d stops by SIGINT or SIGTERM, %d legs in %d campaigns\n", kills, stops, legs,
              campaigns);
  EXPECT_GT(stops, 0);
}

}  // namespace
}  // namespace sorvek
