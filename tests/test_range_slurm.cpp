// sorvek-range --slurm on the real single-node cluster of slurm_cluster.hpp,
// its work folder in the cluster's shared folder: a range against one plain
// run of sorvek, a task requeued while it runs (it must resume from its
// checkpoint, not from its start), --no-wait followed by a call that
// harvests, and a command repeated while the array is queued, which must
// submit nothing twice.
#include "range_support.hpp"
#include "skip_or_fail.hpp"
#include "slurm_cluster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sorvek::test_support {
namespace {

using std::chrono::seconds;

// The summary: the output from its blank line on.
std::string summary_of(const std::string& output) {
  const std::size_t blank = output.find("\n\n");
  return blank == std::string::npos ? "" : output.substr(blank + 1);
}

// The result lines of an output, sorted.
std::vector<std::string> result_lines_of(const std::string& output) {
  std::vector<std::string> lines;
  for (const std::string& line : sorted_lines(output)) {
    if (line.find(" | ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The job id of "Submitted job array ID of ..." in output; empty when
// nothing was submitted.
std::string submitted_job(const std::string& output) {
  std::smatch m;
  return std::regex_search(output, m, std::regex("Submitted job array ([0-9]+) of ")) ? m[1].str()
                                                                                     : "";
}

class RangeSlurm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cluster.missing().empty()) SORVEK_SKIP_OR_FAIL("no Slurm cluster: " + cluster.missing());
    ASSERT_TRUE(cluster.up()) << cluster.failure();
  }

  // sorvek-range k0 k1 n followed by options, in the shared folder.
  program_result run_range_here(const std::vector<std::string>& range,
                                const std::vector<std::string>& options,
                                const std::string& chunk_blocks) const {
    std::vector<std::string> args = range;
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> environment = cluster.environment();
    environment.push_back("SORVEK_RANGE_CHUNK_BLOCKS=" + chunk_blocks);
    return run_executable(SORVEK_RANGE_BINARY, args, cluster.shared(), environment);
  }

  std::string read(const std::string& name) const {
    std::ifstream in(cluster.shared() + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // One plain run of sorvek (or another program) over the range: its
  // output and factors.txt.
  void plain_run(const std::vector<std::string>& range, const char* binary = SORVEK_BINARY) {
    plain = run_executable(binary, range, plain_dir.path());
    ASSERT_EQ(plain.exit_status, 0) << plain.error_output;
  }

  // The output and factors.txt of a completed run against the plain run's.
  void expect_plain_result(const program_result& ranged) const {
    EXPECT_EQ(ranged.exit_status, 0) << ranged.output << ranged.error_output << cluster.logs();
    const std::string plain_text = result_lines_and_summary(plain.output);
    EXPECT_EQ(summary_of(ranged.output), summary_of(plain_text));
    EXPECT_EQ(result_lines_of(ranged.output), result_lines_of(plain_text));
    EXPECT_EQ(sorted_lines(read("factors.txt")), sorted_lines(plain_dir.read("factors.txt")));
  }

  slurm_cluster cluster;
  scratch_directory plain_dir;
  program_result plain;
};

TEST_F(RangeSlurm, ARangeThroughSlurmEqualsAPlainRun) {
  const std::vector<std::string> range = {"0", "4194304", "642"};  // eight blocks
  plain_run(range);
  const program_result ranged = run_range_here(range, {"--slurm", "-j", "2"}, "1");
  expect_plain_result(ranged);
  EXPECT_NE(submitted_job(ranged.output), "") << ranged.output;
  EXPECT_TRUE(ranged.output.starts_with(searching_line("1", "4194303", "642", 8))) << ranged.output;
  EXPECT_FALSE(sorted_lines(read("factors.txt")).empty());
  // The record of the range, as with parallel.
  EXPECT_TRUE(read("searched.txt").starts_with("searched ")) << read("searched.txt");
  EXPECT_EQ(cluster.queue(), "");
}

// Outside sorvek's limits the tasks run sorvek-any, with its checkpoint.
TEST_F(RangeSlurm, ARangeOutsideSorveksLimitsEqualsAPlainRunOfSorvekAny) {
  const std::vector<std::string> range = {"0", "2097152", "100"};  // four blocks
  plain_run(range, SORVEK_ANY_BINARY);
  const program_result ranged = run_range_here(range, {"--slurm", "-j", "2"}, "1");
  expect_plain_result(ranged);
  EXPECT_TRUE(ranged.output.starts_with(searching_line("1", "2097151", "100", 4))) << ranged.output;
  EXPECT_FALSE(sorted_lines(read("factors.txt")).empty());
  EXPECT_NE(read("sorvek-range-1-2097151-100/slurm-task.sh").find("/sorvek-any'"),
            std::string::npos);
  EXPECT_EQ(cluster.queue(), "");
}

TEST_F(RangeSlurm, ARequeuedTaskResumesFromItsCheckpointNotItsStart) {
  // Four chunks of 16 blocks, one at a time, each about two seconds.
  const std::vector<std::string> range = {"0", "33554432", "640"};
  const std::string folder = "sorvek-range-1-33554431-640";
  const std::string first_chunk = folder + "/1-8388607";
  plain_run(range);
  const program_result submitted =
      run_range_here(range, {"--slurm", "-j", "1", "--no-wait"}, "16");
  ASSERT_EQ(submitted.exit_status, 0) << submitted.error_output;
  const std::string job = submitted_job(submitted.output);
  ASSERT_NE(job, "") << submitted.output;
  // The chunk's first result line is in its first block: the requeue comes
  // well before the chunk's end.
  ASSERT_TRUE(wait_until([&] { return read(first_chunk + ".out").find("141*2^640+1") !=
                                      std::string::npos; },
                         seconds(30), std::chrono::milliseconds(10)))
      << cluster.queue() << cluster.logs();
  const program_result requeue = cluster.run("scontrol", {"requeue", job + "_1"});
  ASSERT_EQ(requeue.exit_status, 0) << requeue.error_output;

  const program_result harvested = run_range_here(range, {"--slurm", "-j", "1"}, "16");
  expect_plain_result(harvested);
  EXPECT_EQ(submitted_job(harvested.output), "") << harvested.output;
  // The first run of the task was stopped by its SIGTERM and logged so; the
  // second resumed past the chunk's start.
  const std::string first_leg = read(first_chunk + ".leg1.out");
  EXPECT_EQ(first_leg.find("total candidates"), std::string::npos) << first_leg;
  std::smatch resumed;
  const std::string last_leg = read(first_chunk + ".out");
  ASSERT_TRUE(std::regex_search(last_leg, resumed, std::regex("Resuming at k=([0-9]+), ")))
      << last_leg << read(folder + "/joblog") << read(first_chunk + ".out.err") << first_leg
      << read(folder + "/slurm-" + job + "_1.log");
  EXPECT_GT(std::stoull(resumed[1].str()), 1u);
  EXPECT_NE(read(folder + "/joblog").find("\t143\t0\tsorvek 1 8388607 640\n"), std::string::npos)
      << read(folder + "/joblog");
}

TEST_F(RangeSlurm, NoWaitReturnsAndALaterCallHarvests) {
  const std::vector<std::string> range = {"0", "2097152", "642"};
  plain_run(range);
  const program_result submitted = run_range_here(range, {"--slurm", "--no-wait"}, "1");
  EXPECT_EQ(submitted.exit_status, 0) << submitted.error_output;
  EXPECT_NE(submitted_job(submitted.output), "") << submitted.output;
  EXPECT_EQ(summary_of(submitted.output), "");
  const program_result harvested = run_range_here(range, {"--slurm", "--no-wait"}, "1");
  // Called again at once it submits nothing; once the array has ended, it
  // harvests.
  EXPECT_EQ(submitted_job(harvested.output), "") << harvested.output;
  ASSERT_TRUE(wait_until([&] { return cluster.queue().empty(); }, seconds(60))) << cluster.queue();
  const program_result last = run_range_here(range, {"--slurm", "--no-wait"}, "1");
  expect_plain_result(last);
  EXPECT_EQ(submitted_job(last.output), "") << last.output;
  EXPECT_NE(last.output.find("4 of 4 chunks already searched.\n"), std::string::npos) << last.output;
}

TEST_F(RangeSlurm, ACommandRepeatedWhileTheArrayIsQueuedSubmitsNothingTwice) {
  const std::vector<std::string> range = {"0", "2097152", "642"};
  plain_run(range);
  // Held, the array stays queued until released.
  const std::vector<std::string> held = {"--slurm", "-j", "2", "--no-wait", "--", "--hold"};
  const program_result first = run_range_here(range, held, "1");
  ASSERT_EQ(first.exit_status, 0) << first.error_output;
  const std::string job = submitted_job(first.output);
  ASSERT_NE(job, "") << first.output;
  const program_result again = run_range_here(range, held, "1");
  EXPECT_EQ(again.exit_status, 0) << again.error_output;
  EXPECT_EQ(submitted_job(again.output), "") << again.output;
  EXPECT_NE(again.output.find("4 chunks already queued or running as "), std::string::npos)
      << again.output;
  std::vector<std::string> tasks = sorted_lines(cluster.queue());
  EXPECT_EQ(tasks, (std::vector<std::string>{job + "_1 PENDING JobHeldUser",
                                             job + "_2 PENDING JobHeldUser",
                                             job + "_3 PENDING JobHeldUser",
                                             job + "_4 PENDING JobHeldUser"}));
  ASSERT_EQ(cluster.run("scontrol", {"release", job}).exit_status, 0);
  const program_result waited = run_range_here(range, {"--slurm", "-j", "2"}, "1");
  expect_plain_result(waited);
  EXPECT_EQ(submitted_job(waited.output), "") << waited.output;
  // Each chunk ran once: one line each in the job log, after the header.
  const std::string log = read("sorvek-range-1-2097151-642/joblog");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
}

}  // namespace
}  // namespace sorvek::test_support
