// The single-node Slurm cluster of slurm_cluster.hpp, checked for what the
// Slurm engine of sorvek-range relies on: a throttled job array whose tasks
// write into the shared folder, a running task requeued (SIGTERM first,
// then run again from the start of its script), squeue listing an array's
// tasks by job name, and a held job that runs once released.
#include "skip_or_fail.hpp"
#include "slurm_cluster.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sorvek::test_support::program_result;
using sorvek::test_support::slurm_cluster;
using sorvek::test_support::wait_until;
using std::chrono::seconds;

// Runs real batch jobs on a small Slurm cluster and compares what they leave behind with exact
// expected text. The fixture's cluster belongs to one test, since GoogleTest builds a new fixture
// object for each, so files and jobs of one test are not looked for in another. A test submits a
// job, polls the queue text or the files its tasks write until the awaited state shows, and only
// then checks the details. Results come back from the tasks through the shared folder alone.
class SlurmCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asked before up(), so that a machine without Slurm reports which parts it lacks and not a
    // failed start.
    if (!cluster.missing().empty()) SORVEK_SKIP_OR_FAIL("no Slurm cluster: " + cluster.missing());
    ASSERT_TRUE(cluster.up()) << cluster.failure();
  }

  // A batch script in the shared folder, for sbatch to run.
  std::string script(const std::string& name, const std::string& body) const {
    const std::string path = cluster.shared() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before sbatch is given its path.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }

  // A file that does not exist yet reads as an empty string, so the waits below can poll a name
  // before its task has written it.
  std::string read(const std::string& name) const {
    std::ifstream in(cluster.shared() + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool exists(const std::string& name) const {
    return std::filesystem::exists(cluster.shared() + "/" + name);
  }

  slurm_cluster cluster;
};

TEST_F(SlurmCluster, ArrayTasksRunUnderTheirThrottleAndWriteIntoTheSharedFolder) {
  // The sleep keeps each task running long enough for two to be seen together. The .done file
  // comes last, so once it exists the two time stamps are complete.
  const std::string task = script("task.sh",
                                  "id=$SLURM_ARRAY_TASK_ID\n"
                                  "date +%s.%N > task-$id.start\n"
                                  "sleep 2\n"
                                  "date +%s.%N > task-$id.end\n"
                                  "echo \"$SLURM_ARRAY_JOB_ID $id\" > task-$id.done\n");
  // Three tasks, 0 to 2, of which %2 lets two run at once.
  const std::string job = cluster.submit({"--job-name=throttled", "--array=0-2%2", task});
  ASSERT_FALSE(job.empty()) << cluster.logs();

  // While two tasks run, the third waits for the throttle, not for CPUs.
  std::string queue;
  ASSERT_TRUE(wait_until(
      [&] {
        queue = cluster.queue("throttled");
        // True only with two or more matches: a single RUNNING is found at the same place from
        // both ends, and with none both searches return npos.
        return queue.find("RUNNING") != queue.rfind("RUNNING");
      },
      seconds(20)))
      << queue << cluster.logs();
  // Reads the same snapshot that showed two tasks running, so the pending reason belongs to that
  // moment.
  EXPECT_NE(queue.find(" PENDING JobArrayTaskLimit\n"), std::string::npos) << queue;

  ASSERT_TRUE(wait_until([&] { return exists("task-0.done") && exists("task-1.done") && exists("task-2.done"); },
                         seconds(30)))
      << cluster.queue() << cluster.logs();
  std::vector<double> starts, ends;
  for (int id = 0; id < 3; ++id) {
    SCOPED_TRACE("task " + std::to_string(id));
    EXPECT_EQ(read("task-" + std::to_string(id) + ".done"), job + " " + std::to_string(id) + "\n");
    starts.push_back(std::stod(read("task-" + std::to_string(id) + ".start")));
    ends.push_back(std::stod(read("task-" + std::to_string(id) + ".end")));
  }
  // No moment at which all three ran: some task started after another ended.
  for (int id = 0; id < 3; ++id) {
    // The number of running tasks rises only when one starts, so looking at the three start times
    // is enough. Each task counts itself. With starts 0, 0 and 2.1 and ends 2, 2 and 4.1, task 0
    // sees 2 and task 2 sees 1.
    int running = 0;
    for (int other = 0; other < 3; ++other) {
      running += starts[other] <= starts[id] && starts[id] < ends[other];
    }
    EXPECT_LE(running, 2) << "task " << id << " started while " << running - 1 << " others ran";
  }
}

TEST_F(SlurmCluster, ARequeuedTaskGetsSigtermThenRunsAgainFromTheStart) {
  // Each leg records its start and its SIGTERM; SLURM_RESTART_COUNT tells
  // the legs apart. Task 1 ends at once and must not run again.
  const std::string task = script("legs.sh",
                                  "leg=${SLURM_RESTART_COUNT:-0}\n"
                                  "if [ \"$SLURM_ARRAY_TASK_ID\" = 1 ]; then\n"
                                  "  echo \"leg $leg\" >> once; exit 0\n"
                                  "fi\n"
                                  "trap 'echo \"term $leg\" >> legs; exit 143' TERM\n"
                                  "echo \"start $leg\" >> legs\n"
                                  "i=0\n"
                                  "while [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n"
                                  "echo \"end $leg\" >> legs\n");
  const std::string job = cluster.submit({"--job-name=requeued", "--requeue", "--array=0-1", task});
  ASSERT_FALSE(job.empty()) << cluster.logs();
  // The script sets its trap before it writes this line, so a SIGTERM sent from here on is
  // recorded.
  ASSERT_TRUE(wait_until([&] { return read("legs") == "start 0\n"; }, seconds(20)))
      << read("legs") << cluster.queue() << cluster.logs();

  const auto requeued = std::chrono::steady_clock::now();
  // The suffix _0 names one task of the array; the bare job number would address the whole of it.
  const program_result requeue = cluster.run("scontrol", {"requeue", job + "_0"});
  ASSERT_EQ(requeue.exit_status, 0) << requeue.error_output;
  ASSERT_TRUE(wait_until([&] { return read("legs").find("start 1\n") != std::string::npos; },
                         seconds(30)))
      << read("legs") << cluster.queue() << cluster.logs();
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - requeued).count();
  // The delay goes into the test report as a property. Its only limit is the 30 seconds of the
  // wait above.
  RecordProperty("seconds_from_requeue_to_second_start", std::to_string(waited));

  // No "end 0" may appear: the first leg was cut short in its loop, which takes at least 60
  // seconds.
  EXPECT_EQ(read("legs"), "start 0\nterm 0\nstart 1\n");
  EXPECT_EQ(cluster.queue("requeued"), job + "_0 RUNNING None\n");
  // A second run of task 1 would have appended another line.
  EXPECT_EQ(read("once"), "leg 0\n");
}

TEST_F(SlurmCluster, SqueueListsAnArraysQueuedAndRunningTasksByJobName) {
  // The sleep of 60 seconds outlasts both waits of 20 below, so the running task is still there
  // when the queue is compared.
  const std::string listed =
      cluster.submit({"--job-name=listed", "--array=0-3%1", "--wrap=sleep 60"});
  const std::string other = cluster.submit({"--job-name=other", "--wrap=sleep 60"});
  ASSERT_FALSE(listed.empty()) << cluster.logs();
  ASSERT_FALSE(other.empty()) << cluster.logs();
  std::string queue;
  ASSERT_TRUE(wait_until(
      [&] {
        queue = cluster.queue("listed");
        return queue.find("RUNNING") != std::string::npos;
      },
      seconds(20)))
      << queue << cluster.logs();
  std::vector<std::string> lines;
  std::istringstream in(queue);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The order in which squeue prints tasks is not part of the check. The lines differ first in
  // their one-digit task number, so sorting puts them in task order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{listed + "_0 RUNNING None",
                                             listed + "_1 PENDING JobArrayTaskLimit",
                                             listed + "_2 PENDING JobArrayTaskLimit",
                                             listed + "_3 PENDING JobArrayTaskLimit"}));
  // The array's throttle must not hold back a job outside it.
  EXPECT_TRUE(wait_until([&] { return cluster.queue("other") == other + " RUNNING None\n"; }, seconds(20)))
      << cluster.queue();
}

TEST_F(SlurmCluster, AHeldJobWaitsUntilReleased) {
  const std::string held = cluster.submit({"--job-name=held", "--hold", "--wrap=echo ran > held.out"});
  ASSERT_FALSE(held.empty()) << cluster.logs();
  EXPECT_EQ(cluster.queue("held"), held + " PENDING JobHeldUser\n");
  // A job submitted after it, not held, runs and ends meanwhile.
  ASSERT_FALSE(cluster.submit({"--job-name=free", "--wrap=echo ran > free.out"}).empty());
  // Shows that the cluster has started and finished a later job, so the missing held.out below is
  // due to the hold and not to a slow scheduler.
  ASSERT_TRUE(wait_until([&] { return read("free.out") == "ran\n"; }, seconds(20)))
      << cluster.queue() << cluster.logs();
  EXPECT_FALSE(exists("held.out"));
  EXPECT_EQ(cluster.queue("held"), held + " PENDING JobHeldUser\n");

  const program_result release = cluster.run("scontrol", {"release", held});
  ASSERT_EQ(release.exit_status, 0) << release.error_output;
  // A released job still has to be scheduled, hence the wait, which compares the text because the
  // shell creates the file before echo fills it.
  EXPECT_TRUE(wait_until([&] { return read("held.out") == "ran\n"; }, seconds(20)))
      << cluster.queue("held") << cluster.logs();
}

}  // namespace
