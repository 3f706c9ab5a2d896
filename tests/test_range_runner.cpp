// sorvek-range, run with GNU parallel as a user runs it: its result lines
// and summary against one sorvek run over the whole range, a run stopped
// with Ctrl-C and resumed, and its answers to a bad command line or a
// missing parallel; chunks on another machine are in test_range_ssh.cpp.
// Chunks are one sieve block here, so that a short range has several.
#include "config.hpp"
#include "driver/version.hpp"
#include "range/chunk_plan.hpp"
#include "range/job_log.hpp"
#include "range/parallel_runner.hpp"
#include "range_support.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sorvek::test_support {
namespace {

struct range_case {
  std::vector<std::string> args;  // k0 k1 n
  std::string first;              // k0' and k1' as sorvek shows them
  std::string last;
  std::size_t chunks;
  std::vector<std::string> some_factors;  // lines the range must yield
  const char* single_binary = SORVEK_BINARY;  // the program whose run it equals
  const char* jobs = "2";  // 1 where several chunks have result lines, to keep their order
};

// Inside sorvek's limits the chunks are sorvek's; outside them, up to
// sorvek-any's, sorvek-any's, and the range's lines are those of one run of
// sorvek-any.
TEST(RangeRunner, SummaryAndFactorsEqualThoseOfOneRunOverTheRange) {
  const range_case cases[] = {
      // One-limb shape, k0 and k1 even, a partial last chunk.
      {{"0", "1500000", "640"}, "1", "1499999", 3,
       {"141*2^640+1 | 11^2^639+8^2^639", "5527*2^640+1 | 7^2^639+6^2^639"}},
      // Two-limb shape, k0 and k1 odd.
      {{"17", "1300001", "636"}, "17", "1300001", 3, {"1387*2^636+1 | 5^2^635+1"}},
      // Up to k = 2^64-1: two whole chunks and half of one.
      {{"18446744073708240895", "18446744073709551615", "640"}, "18446744073708240895",
       "18446744073709551615", 3, {}},
      // A single chunk, with a k of several lines.
      {{"1", "999", "663"}, "1", "999", 1, {}},
      // The empty range of an even k0 = k1: no chunk, the summary at once.
      {{"10", "10", "700"}, "11", "9", 0, {}},
      // Below sorvek's limits: the 128-bit band.
      {{"0", "2097152", "100"}, "1", "2097151", 4, {"361*2^100+1 | 5^2^99+1"}, SORVEK_ANY_BINARY,
       "1"},
      // Across the bands of 128 and 192 bits, at k = 2^28.
      {{"267386880", "269484032", "100"}, "267386881", "269484031", 4, {}, SORVEK_ANY_BINARY},
      // Just past sorvek's limits at either end, the second across the
      // bands of 704 and 768 bits.
      {{"1", "3", "576"}, "1", "3", 1, {}, SORVEK_ANY_BINARY},
      {{"1", "3", "703"}, "1", "3", 1, {}, SORVEK_ANY_BINARY},
      // Two limbs of k in a band of five, a partial last chunk.
      {{"0x3e1", "600000", "300"}, "993", "599999", 2, {}, SORVEK_ANY_BINARY},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    scratch_directory single_dir;
    scratch_directory range_dir;
    const program_result single = run_executable(c.single_binary, c.args, single_dir.path());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-j", c.jobs});
    const program_result ranged = run_range(args, range_dir.path());

    EXPECT_EQ(ranged.output, searching_line(c.first, c.last, c.args[2], c.chunks) +
                                 result_lines_and_summary(single.output));
    EXPECT_EQ(ranged.error_output, "");
    EXPECT_EQ(ranged.exit_status, 0);
    const std::vector<std::string> factors = sorted_lines(range_dir.read("factors.txt"));
    EXPECT_EQ(factors, sorted_lines(single_dir.read("factors.txt")));
    for (const std::string& line : c.some_factors) {
      EXPECT_TRUE(std::binary_search(factors.begin(), factors.end(), line)) << line;
    }
    // The chunk list: chunk j starts at k0' + j*524288, the last ends at k1'.
    std::string chunk_list;
    const std::uint64_t first = std::stoull(c.first);
    for (std::uint64_t j = 0; j < c.chunks; ++j) {
      const std::uint64_t start = first + j * 524288;
      chunk_list += std::to_string(start) + " " +
                    (j + 1 == c.chunks ? c.last : std::to_string(start + 524286)) + "\n";
    }
    const std::string folder = "sorvek-range-" + c.first + "-" + c.last + "-" + c.args[2];
    EXPECT_EQ(range_dir.read(folder + "/chunks"), chunk_list);
  }
}

// Runs the range runner in its own process group, as a shell runs a job, so
// that a signal can go to it and everything it started, as Ctrl-C does.
pid_t start_range(const std::vector<std::string>& args, const std::string& directory) {
  const std::vector<std::string> words = command_words(SORVEK_RANGE_BINARY, args);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(directory.c_str()) != 0) _exit(127);
    putenv(const_cast<char*>("SORVEK_RANGE_CHUNK_BLOCKS=1"));
    freopen("first-run.out", "w", stdout);
    freopen("first-run.err", "w", stderr);
    exec_command(words);
  }
  setpgid(pid, pid);
  return pid;
}

std::size_t job_log_entries(const std::string& log) {
  const std::size_t lines = std::count(log.begin(), log.end(), '\n');
  return lines == 0 ? 0 : lines - 1;  // after the header
}

// In sorvek's limits and outside them, where the chunks are sorvek-any's,
// which keeps the same checkpoint.
TEST(RangeRunner, AnInterruptedRunResumesWhereItStopped) {
  struct resume_case {
    std::vector<std::string> range;  // four blocks
    const char* single_binary;       // the program that searches the range alone
  };
  const resume_case cases[] = {
      {{"0", "2097152", "640"}, SORVEK_BINARY},
      {{"0", "2097152", "300"}, SORVEK_ANY_BINARY},
  };
  for (const resume_case& c : cases) {
    SCOPED_TRACE("n = " + c.range[2]);
    const std::vector<std::string>& range = c.range;
    const std::string folder = "sorvek-range-1-2097151-" + range[2];
    scratch_directory dir;
    scratch_directory single_dir;

    // One chunk at a time; Ctrl-C once the job log shows a finished chunk.
    std::vector<std::string> args = range;
    args.insert(args.end(), {"-j", "1"});
    const pid_t pid = start_range(args, dir.path());
    while (job_log_entries(dir.read(folder + "/joblog")) < 1) {
      int status;
      ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run ended before a chunk was logged";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);  // as a shell shows a run that SIGINT ended
    const std::string first_log = dir.read(folder + "/joblog");
    // The chunk running at the stop is logged too: searched to its end, or
    // stopped (143 with its checkpoint written, or SIGTERM itself when it
    // came before sorvek's handler, with the checkpoint of its start).
    const std::size_t finished = job_log_entries(first_log);
    std::size_t stopped = 0;
    for (const auto& [seq, attempt] : range::read_job_log(first_log)) {
      if (!range::succeeded(attempt)) ++stopped;
    }
    EXPECT_LE(stopped, 1u);  // one chunk at a time
    EXPECT_GE(finished - stopped, 1u);
    const std::regex stop_line(
        "sorvek-range: stopped by SIGINT; [1-3] of 4 chunks searched(, 1 stopped at "
        "[0-9]+\\.[0-9]{2}%)?; the same command resumes them\\.\n");
    EXPECT_TRUE(std::regex_match(dir.read("first-run.err"), stop_line))
        << dir.read("first-run.err");
    // Only some chunks were searched: no summary claims the whole range.
    EXPECT_EQ(dir.read("first-run.out").find("total candidates"), std::string::npos)
        << dir.read("first-run.out");

    const program_result single = run_executable(c.single_binary, range, single_dir.path());
    const program_result resumed = run_range(args, dir.path());
    const std::string searching = searching_line("1", "2097151", range[2], 4);
    const std::size_t searched = finished - stopped;
    EXPECT_LT(searched, 4u);  // one chunk at a time, stopped after the first
    EXPECT_EQ(resumed.output, searching + std::to_string(searched) +
                                  " of 4 chunks already searched.\n" +
                                  result_lines_and_summary(single.output));
    EXPECT_EQ(resumed.exit_status, 0);
    // The chunks finished before the interruption were not searched again:
    // the log keeps their lines and adds one for each of the others.
    const std::string log = dir.read(folder + "/joblog");
    EXPECT_EQ(log.substr(0, first_log.size()), first_log);
    EXPECT_EQ(job_log_entries(log), 4u + stopped);
    // A chunk stopped resumed from its checkpoint, which knew the factors it
    // had recorded: none is missing, extra or recorded twice.
    const std::vector<std::string> factors = sorted_lines(dir.read("factors.txt"));
    EXPECT_EQ(factors, sorted_lines(single_dir.read("factors.txt")));
    EXPECT_FALSE(factors.empty());

    // A third run finds every chunk searched and starts none.
    const program_result again = run_range(args, dir.path());
    EXPECT_EQ(again.output, searching + "4 of 4 chunks already searched.\n" +
                                result_lines_and_summary(single.output));
    EXPECT_EQ(dir.read(folder + "/joblog"), log);
  }
}

TEST(RangeRunner, AFailedChunkFailsTheRunAndIsSearchedAgain) {
  scratch_directory dir;
  // A directory in the way of factors.txt: the chunk that finds factors
  // cannot record them and exits 1; the other one succeeds.
  ASSERT_EQ(mkdir(dir.file("factors.txt").c_str(), 0755), 0);
  const std::vector<std::string> args = {"0", "600000", "640", "-j", "2"};
  const program_result failed = run_range(args, dir.path());
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_NE(failed.error_output.find("sorvek-range: 1 of 2 chunks failed or were not searched "
                                     "(2 searched to their end)"),
            std::string::npos)
      << failed.error_output;
  EXPECT_EQ(failed.output.find("total candidates"), std::string::npos) << failed.output;

  ASSERT_EQ(rmdir(dir.file("factors.txt").c_str()), 0);
  const program_result retried = run_range(args, dir.path());
  EXPECT_EQ(retried.exit_status, 0) << retried.error_output;
  EXPECT_EQ(dir.read("factors.txt"),
            "141*2^640+1 | 11^2^639+8^2^639\n5527*2^640+1 | 7^2^639+6^2^639\n");
  // Only the failed chunk ran again.
  EXPECT_EQ(job_log_entries(dir.read("sorvek-range-1-599999-640/joblog")), 3u);
}

TEST(RangeRunner, AChunkWhoseOutputWasLostIsSearchedAgain) {
  // The chunk's sorvek exited 0, so the job log records a success; only its
  // output tells that it was not searched to its end.
  const std::vector<std::string> args = {"1", "1572863", "640", "-j", "2"};
  const std::string folder = "sorvek-range-1-1572863-640";
  const std::string middle = folder + "/524289-1048575.out";
  struct loss_case {
    const char* what;
    void (*lose)(const std::string& path);
  };
  const loss_case cases[] = {
      {"emptied", [](const std::string& path) { std::ofstream(path, std::ios::trunc); }},
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
      {"cut short", [](const std::string& path) { std::filesystem::resize_file(path, 200); }},
  };
  for (const loss_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory dir;
    const program_result first = run_range(args, dir.path());
    ASSERT_EQ(first.exit_status, 0) << first.error_output;
    const std::string first_log = dir.read(folder + "/joblog");
    ASSERT_EQ(job_log_entries(first_log), 3u);
    c.lose(dir.file(middle));

    const program_result again = run_range(args, dir.path());
    const std::string searching = searching_line("1", "1572863", "640", 3);
    const std::string results = first.output.substr(searching.size());
    EXPECT_EQ(again.output, searching + "2 of 3 chunks already searched.\n" + results);
    EXPECT_EQ(again.error_output, "");
    EXPECT_EQ(again.exit_status, 0);
    // The other chunks' lines stay as they were; the middle chunk's success,
    // which its output belied, gave way to the line of its new run.
    const std::string log = dir.read(folder + "/joblog");
    EXPECT_EQ(job_log_entries(log), 3u);
    std::istringstream first_lines(first_log);
    for (std::string line; std::getline(first_lines, line);) {
      const bool middle_chunk = line.starts_with("2\t");
      EXPECT_EQ(log.find(line + "\n") != std::string::npos, !middle_chunk) << line;
    }
    const program_result third = run_range(args, dir.path());
    EXPECT_EQ(third.output, searching + "3 of 3 chunks already searched.\n" + results);
    EXPECT_EQ(dir.read(folder + "/joblog"), log);
  }
}

// searched.txt: one line for a range searched to its end, written by the
// run that completes it, and none while a chunk is not done.
TEST(RangeRunner, ACompleteRangeIsRecordedOnceInSearchedTxt) {
  const std::vector<std::string> range = {"0", "600000", "640"};
  scratch_directory single_dir;
  const program_result single = run_program(range, single_dir.path());
  // The summary's four counts, in its order, and the result lines.
  std::vector<std::string> counts;
  const std::regex count(R"(\(([0-9]+)\)\.\n)");
  for (std::sregex_iterator m(single.output.begin(), single.output.end(), count), end; m != end;
       ++m) {
    counts.push_back((*m)[1]);
  }
  ASSERT_EQ(counts.size(), 4u);
  const std::string factors = single_dir.read("factors.txt");
  const auto result_lines = std::count(factors.begin(), factors.end(), '\n');

  scratch_directory dir;
  ASSERT_EQ(mkdir(dir.file("factors.txt").c_str(), 0755), 0);  // fails the chunk with factors
  std::vector<std::string> args = range;
  args.insert(args.end(), {"-j", "2"});
  EXPECT_EQ(run_range(args, dir.path()).exit_status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("searched.txt")));
  ASSERT_EQ(rmdir(dir.file("factors.txt").c_str()), 0);
  EXPECT_EQ(run_range(args, dir.path()).exit_status, 0);

  const std::string record = dir.read("searched.txt");
  std::istringstream fields_in(record);
  std::vector<std::string> fields;
  for (std::string field; fields_in >> field;) fields.push_back(field);
  ASSERT_EQ(fields.size(), 14u) << record;
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
  const std::vector<std::string> fixed = {"searched", sorvek::version, "fastest", "640", "1",
                                          "599999",   counts[0],       counts[1], counts[2],
                                          counts[3],  std::to_string(result_lines)};
  EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 11), fixed) << record;
  EXPECT_EQ(std::stoull(fields[6]),
            std::stoull(fields[7]) + std::stoull(fields[8]) + std::stoull(fields[9]));
  const std::regex seconds("[0-9]+\\.[0-9]{3}");
  EXPECT_TRUE(std::regex_match(fields[11], seconds)) << fields[11];
  EXPECT_TRUE(std::regex_match(fields[12], seconds)) << fields[12];
  EXPECT_GT(std::stod(fields[12]), 0.0);
  EXPECT_TRUE(std::regex_match(fields[13], std::regex("20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:"
                                                      "[0-9]{2}:[0-9]{2}Z")))
      << fields[13];

  // A run that finds the range complete adds nothing.
  EXPECT_EQ(run_range(args, dir.path()).exit_status, 0);
  EXPECT_EQ(dir.read("searched.txt"), record);
  // sorvek-verify takes the record with the range's result lines.
  const program_result verified =
      run_executable(SORVEK_VERIFY_BINARY, {"factors.txt", "searched.txt"}, dir.path());
  EXPECT_EQ(verified.exit_status, 0) << verified.output;
  EXPECT_TRUE(verified.output.ends_with(": ok, " + std::to_string(result_lines) +
                                        " result lines of its range\n" +
                                        std::to_string(result_lines + 1) + " lines verified.\n"))
      << verified.output;
}

// The range runner takes what sorvek-any takes, sorvek's limits among
// them, so a range refused is refused with sorvek-any's explanation.
TEST(RangeRunner, ABadCommandLineGetsItsOwnUsageLineThenSorvekAnysExplanation) {
  const std::vector<std::vector<std::string>> command_lines = {
      {},
      {"141", "141"},
      {"5", "4", "640"},
      {"1", "1", "63"},     // N = 2^63+1, below both programs' limits
      {"1", "3", "2047"},   // 3*2^2047+1, above them
      {"1", "1", "2048"},
      {"1", "3", "0"},
      {"0", "0", "640"},
      {"abc", "3", "640"},
      {"1", "18446744073709551616", "640"},
      {"1", "3", "12x", "-j", "2"},
      {"--help", "1", "3", "640"},  // a word of its own only alone
      // Shown escaped and cut, as sorvek shows them.
      {"1", "64\n\x1b[2J", "640"},
      {"1", "3", "\xff" + std::string(102400, '1')},
  };
  for (const auto& args : command_lines) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0] + " " + args[1]);
    scratch_directory dir;
    const program_result ranged = run_range(args, dir.path());
    const program_result single = run_executable(SORVEK_ANY_BINARY, args, dir.path());
    const std::string explanation = single.output.substr(single.output.find('\n') + 1);
    EXPECT_EQ(ranged.output, "Usage: sorvek-range k0 k1 n [parallel options]\n" + explanation);
    EXPECT_EQ(ranged.output.find('\x1b'), std::string::npos);
    EXPECT_LT(ranged.output.size(), 1000u);
    EXPECT_EQ(single.output.substr(0, single.output.find('\n')), "Usage: sorvek-any k0 k1 n");
    EXPECT_EQ(ranged.exit_status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a rejected range made files";
  }
}

TEST(RangeRunner, HelpAndVersionGoToStandardOutput) {
  scratch_directory dir;
  const program_result help = run_range({"--help"}, dir.path());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.error_output, "");
  EXPECT_TRUE(help.output.starts_with("Usage: sorvek-range k0 k1 n [parallel options]\n"))
      << help.output;
  // It names what a user needs to run and resume a range.
  for (const char* word : {"GNU parallel", "factors.txt", "work folder",
                           "SORVEK_RANGE_CHUNK_BLOCKS"}) {
    EXPECT_NE(help.output.find(word), std::string::npos) << word;
  }
  std::istringstream lines(help.output);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;

  const program_result version = run_range({"--version"}, dir.path());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.error_output, "");
  EXPECT_EQ(version.output, "sorvek-range " + std::string(sorvek::version) + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RangeRunner, ARangeOrOptionsRefusedBeforeAnyChunkLeaveNoFolder) {
  struct refusal_case {
    std::vector<std::string> args;
    std::string message;  // what standard error must hold
  };
  const refusal_case cases[] = {
      // 2^45 blocks in chunks of the largest size, and the last round's,
      // on one job per thread.
      {{"1", "18446744073709551615", "640"},
       "sorvek-range: the range makes " +
           std::to_string(range::count_chunks(range::plan_chunk_runs(
               std::uint64_t{1} << 45, range::check_parallel_options({}).job_slots,
               sorvek::default_chunk_blocks))) +
           " chunks, more than 1048576"},
      // parallel's own words, then that nothing was searched.
      {{"1", "600000", "640", "--no-such-option"}, "Unknown option: no-such-option\n"},
      {{"1", "600000", "640", "-j", "4x"}, "parallel: Error: Parsing of --jobs"},
      // An option parallel echoes comes escaped, and cut when long.
      {{"1", "600000", "640", "--bogus\x1b[2J"}, "Unknown option: bogus\\x1b[2j\n"},
      {{"1", "600000", "640", "--" + std::string(102400, 'q')},
       "Unknown option: " + std::string(184, 'q') + " (102416 bytes, the first 200 shown)\n"},
  };
  const std::string nothing_searched =
      "sorvek-range: parallel does not take the options after n; nothing was searched.\n";
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.args.back());
    scratch_directory dir;
    const program_result result = run_range(c.args, dir.path(), {});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.error_output.find(c.message), std::string::npos) << result.error_output;
    const bool option = c.args.size() > 3;
    EXPECT_EQ(result.error_output.ends_with(nothing_searched), option) << result.error_output;
    EXPECT_EQ(result.error_output.find("searches them again"), std::string::npos);
    EXPECT_EQ(result.error_output.find('\x1b'), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a refused run made files";
  }
}

TEST(RangeRunner, MissingGnuParallelOrABadChunkSizeIsNamed) {
  scratch_directory dir;
  // moreutils installs a `parallel' of its own, which takes other options.
  ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
  std::ofstream(dir.file("bin/parallel")) << "#!/bin/sh\necho 'parallel [OPTIONS] command -- arguments'\n";
  chmod(dir.file("bin/parallel").c_str(), 0755);
  const std::string missing =
      "sorvek-range: GNU parallel was not found on the PATH (the `parallel' of moreutils is "
      "another program). Install it with: apt-get install parallel\n";
  const std::string bad_size =
      "sorvek-range: SORVEK_RANGE_CHUNK_BLOCKS must be a whole number of sieve blocks from 1 to "
      "2^44.\n";
  struct environment_case {
    std::vector<std::string> environment;
    std::string message;
  };
  const environment_case cases[] = {
      {{"PATH=" + dir.file("nowhere")}, missing},
      {{"PATH=" + dir.file("bin")}, missing},
      {{"SORVEK_RANGE_CHUNK_BLOCKS=0"}, bad_size},
      {{"SORVEK_RANGE_CHUNK_BLOCKS="}, bad_size},
      {{"SORVEK_RANGE_CHUNK_BLOCKS=2x"}, bad_size},
      {{"SORVEK_RANGE_CHUNK_BLOCKS=17592186044417"}, bad_size},  // 2^44 + 1
  };
  for (const environment_case& c : cases) {
    SCOPED_TRACE(c.environment[0]);
    const program_result result = run_range({"1", "1", "640"}, dir.path(), c.environment);
    EXPECT_EQ(result.error_output, c.message);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exit_status, 1);
  }
}

}  // namespace
}  // namespace sorvek::test_support
