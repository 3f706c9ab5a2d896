// Reading back what the range runner depends on: a chunk's saved output,
// with its progress lines and blanked result lines, and GNU parallel's job
// log, and the log without the successes of chunks to be searched again;
// the record of a searched range.
#include "range/chunk_legs.hpp"
#include "range/chunk_output.hpp"
#include "range/job_log.hpp"
#include "range/range_output.hpp"
#include "range/search_record.hpp"
#include "range/work_folder.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace sorvek::range {
namespace {

// The range here, k from 1 to 1048575, holds 524288 odd k, which is the total that the summary
// below gives. The two must agree if one is changed, as the tests expect both from one output.
const std::string start_up =
    "Version 1.0.8, using GMP 6.2.1 and 704-bit Montgomery multiplication.\n"
    "Sieve length 262144 bits (32 Kb), sieving with 131072 primes 3-1742539.\n"
    "Searching k*2^640+1, 1 <= k <= 1048575.\n";
// Forty spaces cover any progress line used here, and the carriage return puts what follows at the
// start of the same line. In a saved output this stays in front of the result line as bytes the
// reader has to drop.
const std::string blank = std::string(40, ' ') + "\r";
// The leading newline ends the line that the last progress text left open. The three lower counts
// add up to the total, 483394 + 38551 + 2343 = 524288, and a summary is accepted only when they
// do.
const std::string summary =
    "\n100.00% total candidates (524288).\n"
    " 92.20% removed by sieve (483394).\n"
    "  7.35% removed by PRP test (38551).\n"
    "  0.45% tested (2343).\n";

// A chunk searched in legs: the lines of every leg once, in the order first
// printed, and the summary and range of the last leg only.
TEST(ChunkLegs, JoinEveryLegsLinesOnceWithTheLastLegsSummary) {
  const std::string a = "141*2^640+1 | 11^2^639+8^2^639\n";
  const std::string b = "5527*2^640+1 | 7^2^639+6^2^639\n";
  const std::string c = "700001*2^640+1 | 5^2^639+1\n";
  // Half of the range's 524288 odd k lie below 524289, hence the 50.00%.
  const std::string resuming = "Resuming at k=524289, 50.00% searched.\n";
  struct legs_case {
    const char* what;
    // Saved outputs of the earlier legs, oldest first; the text of the last leg is passed apart
    // from them, in output.
    std::vector<std::string> legs;
    std::string output;
    std::vector<std::string> lines;
    bool has_summary;
  };
  // Lines a and b stand for results of earlier legs, c for one only the last leg finds. In the
  // third case substr(0, 14) keeps "Resuming at k=", so that leg restarts at k=1 and prints a
  // again, and the last leg prints b again; each is expected once. In the fourth, the first ten
  // characters of b, "5527*2^640", have no newline and must not become a line of their own. In the
  // last case the earlier leg's summary must not make an unfinished last leg look complete.
  const legs_case cases[] = {
      {"one leg", {}, start_up + blank + a + blank + b + summary, {a, b}, true},
      {"the second leg resumed past both lines",
       {start_up + blank + a + blank + b + "k=524289, 50.00%, 0.30 Mk/s\r"},
       start_up + resuming + blank + c + summary, {a, b, c}, true},
      {"a leg ran past its checkpoint: its last line printed again",
       {start_up + blank + a, start_up + resuming.substr(0, 14) + "1, 0.00% searched.\n" + blank + a + blank + b},
       start_up + resuming + blank + b + blank + c + summary, {a, b, c}, true},
      {"a line cut short by a kill is the next leg's",
       {start_up + blank + a + blank + b.substr(0, 10)}, start_up + resuming + blank + b + summary,
       {a, b}, true},
      {"a leg that printed nothing", {"", start_up}, start_up + blank + a + blank + b + summary,
       {a, b}, true},
      {"the summary of an earlier leg is not the chunk's", {start_up + blank + a + summary},
       start_up + resuming + "k=524289, 50.00%, 0.30 Mk/s\r", {a}, false},
  };
  for (const legs_case& t : cases) {
    SCOPED_TRACE(t.what);
    const chunk_output out = join_legs(t.legs, t.output);
    EXPECT_EQ(out.result_lines, t.lines);
    EXPECT_EQ(out.has_summary, t.has_summary);
    EXPECT_EQ(out.has_range, true);
    // Without a summary in the last leg the total stays 0, even in the case where an earlier leg
    // printed 524288: counts are not carried over from leg to leg.
    EXPECT_EQ(out.total, t.has_summary ? 524288u : 0u);
  }
}

TEST(ChunkOutput, ReadsRangeCountsAndResultLinesPastProgressLines) {
  // Here both result lines follow a carriage return and blanks instead of starting right after a
  // newline, and the summary comes after a progress line. The final k=1048577 is the next odd k
  // past the end of the range, so last must come from the "Searching" line and not from the
  // progress.
  const std::string text = start_up + "k=524289, 50.00%, 0.30 Mk/s\r" + blank +
                           "141*2^640+1 | 11^2^639+8^2^639\n" + blank +
                           "5527*2^640+1 | 7^2^639+6^2^639\n" + "k=1048577, 100.00%, 0.30 Mk/s\r" +
                           summary;
  const chunk_output out = read_chunk_output(text);
  EXPECT_TRUE(out.has_range);
  EXPECT_EQ(out.n, 640u);
  EXPECT_EQ(out.first, 1u);
  EXPECT_EQ(out.last, 1048575u);
  EXPECT_TRUE(out.has_summary);
  // The four counts differ from one another, so a count stored in the wrong field fails here.
  EXPECT_EQ(out.total, 524288u);
  EXPECT_EQ(out.removed_by_sieve, 483394u);
  EXPECT_EQ(out.removed_by_prp, 38551u);
  EXPECT_EQ(out.tested, 2343u);
  // The lines come back in printed order, without blanks or progress text but with their newlines.
  EXPECT_EQ(out.result_lines, (std::vector<std::string>{"141*2^640+1 | 11^2^639+8^2^639\n",
                                                        "5527*2^640+1 | 7^2^639+6^2^639\n"}));
}

TEST(ChunkOutput, AnOutputCutShortOrInconsistentHasNoSummary) {
  struct cut_case {
    const char* what;
    std::string text;
  };
  // Kept line by line so that each case can leave out or alter one of them and leave the rest
  // intact.
  const std::string lines[] = {"100.00% total candidates (524288).\n",
                               " 92.20% removed by sieve (483394).\n",
                               "  7.35% removed by PRP test (38551).\n", "  0.45% tested (2343).\n"};
  // A summary counts only when all four lines are whole and their counts agree. With 2342 tested
  // the parts make 524287, one short of 524288. The missing last newline matters because a number
  // cut short could otherwise pass for a whole one.
  const cut_case cases[] = {
      {"killed in the search", start_up + "k=524289, 50.00%, 0.30 Mk/s\r"},
      {"killed in the summary", start_up + "\n" + lines[0] + lines[1] + lines[2]},
      {"last line without its newline", start_up + "\n" + lines[0] + lines[1] + lines[2] +
                                            "  0.45% tested (2343)."},
      {"counts that do not add up", start_up + "\n" + lines[0] + lines[1] + lines[2] +
                                        "  0.45% tested (2342).\n"},
      {"a count with trailing text", start_up + "\n" + lines[0] + lines[1] + lines[2] +
                                         "  0.45% tested (2343x).\n"},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read_chunk_output(c.text).has_summary);
  }
  // The same four lines undamaged are accepted, which shows that the refusals above come from the
  // damage and not from the way the text is put together.
  EXPECT_TRUE(read_chunk_output(start_up + "\n" + lines[0] + lines[1] + lines[2] + lines[3])
                  .has_summary);
}

// How far a running chunk has come: the k of its last whole progress line,
// whatever follows it.
TEST(ChunkOutput, TheLastProgressLineTellsHowFarARunningChunkHasCome) {
  struct progress_case {
    const char* what;
    std::string text;
    std::uint64_t expected_k;
  };
  // An expected 0 means that no progress is known. A progress line counts once its carriage return
  // is written: "k=30" may be the start of 3001, and reading it would move the chunk back from
  // 1001 to 30. The text "k=" counts only at the start of a line, be that after a newline, after a
  // carriage return or at the start of the text. 18446744073709551615 is the largest 64-bit value
  // and is read; one more gives 0 instead of wrapping around.
  const progress_case cases[] = {
      {"no progress line yet", start_up, 0},
      {"one", start_up + "k=524289, 50.00%, 0.30 Mk/s\r", 524289},
      {"the last of several", start_up + "k=1001, 1.00%, 0.30 Mk/s\rk=3001, 3.00%, 0.30 Mk/s\r",
       3001},
      {"a result line after it", start_up + "k=1001, 1.00%, 0.30 Mk/s\r" + blank +
                                     "141*2^640+1 | 11^2^639+8^2^639\n", 1001},
      {"the next one being written", start_up + "k=1001, 1.00%, 0.30 Mk/s\rk=30", 1001},
      {"a k= inside a line", "Searching k=77, no\n", 0},
      {"a k too large for 64 bits", "k=18446744073709551616, 1.00%\r", 0},
      {"at the very start", "k=18446744073709551615, 1.00%\r", 18446744073709551615u},
  };
  for (const progress_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(last_progress_k(c.text), c.expected_k);
  }
}

TEST(JobLog, TheLinesARunAddsAreReadWithoutTheHeader) {
  // Tab-separated fields in the order of the header in the next test: the seventh is the exit
  // value, the eighth the signal. There is no header here, so the first line must be read as an
  // entry and not skipped.
  const std::string added =
      "2\t:\t1797920600.100\t     2.001\t0\t318\t0\t0\t'sorvek' 524289 1048575 640\n"
      "3\t:\t1797920601.100\t     0.701\t0\t319\t1\t0\t'sorvek' 1048577 1572863 640\n";
  const auto jobs = read_job_log_entries(added);
  // Entries are looked up by the job number in the first field, so the first line is found under
  // 2, not under 0 or 1.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(succeeded(jobs.at(2)));
  EXPECT_EQ(jobs.at(3).exit_value, 1);
  // A line parallel has not finished writing is left for the next look,
  // even when its fields up to the exit value are there.
  const std::string being_written = "4\t:\t1797920602.100\t     0.702\t0\t319\t0\t0\t'sorv";
  EXPECT_EQ(read_job_log_entries(added + being_written).size(), 2u);
  EXPECT_TRUE(read_job_log_entries("").empty());
}

TEST(JobLog, TheLastAttemptOfEachJobCounts) {
  // Job 2 appears twice, first failing with exit value 1 and then succeeding, so four entries make
  // three jobs. Job 3 was ended by signal 15 and has the exit value -1.
  const std::string log =
      "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"
      "1\t:\t1797920594.942\t     1.904\t0\t456\t0\t0\t'sorvek' 1 524287 640\n"
      "2\telsewhere\t1797920594.946\t     2.273\t0\t318\t1\t0\t'sorvek' 524289 1048575 640\n"
      "3\t:\t1797920596.851\t     0.794\t0\t19\t-1\t15\t'sorvek' 1048577 1499999 640\n"
      "2\t:\t1797920600.100\t     2.001\t0\t318\t0\t0\t'sorvek' 524289 1048575 640\n";
  const auto jobs = read_job_log(log);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs.at(1).host, ":");
  EXPECT_TRUE(succeeded(jobs.at(1)));
  EXPECT_EQ(jobs.at(2).host, ":");  // retried here after failing elsewhere
  EXPECT_TRUE(succeeded(jobs.at(2)));
  EXPECT_EQ(jobs.at(3).signal, 15);
  EXPECT_FALSE(succeeded(jobs.at(3)));
  EXPECT_TRUE(read_job_log("").empty());
}

TEST(JobLog, OnlyTheSuccessesOfTheNamedJobsAreDropped) {
  const std::string header =
      "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";
  // Jobs 2 and 3 each have a failed attempt and a later success, one line is not an entry at all,
  // and the last line lacks its newline.
  const std::string lines[] = {
      "1\t:\t1797920594.942\t     1.904\t0\t456\t0\t0\t'sorvek' 1 524287 640\n",
      "2\telsewhere\t1797920594.946\t     2.273\t0\t318\t1\t0\t'sorvek' 524289 1048575 640\n",
      "3\t:\t1797920596.851\t     0.794\t0\t19\t-1\t15\t'sorvek' 1048577 1572863 640\n",
      "2\t:\t1797920600.100\t     2.001\t0\t318\t0\t0\t'sorvek' 524289 1048575 640\n",
      "3\t:\t1797920601.100\t     0.701\t0\t319\t0\t0\t'sorvek' 1048577 1572863 640\n",
      "not a line of the log\n",
      "4\t:\t1797920602.100\t     0.702\t0\t319\t0\t0\t'sorvek' 1572865 2097151 640",
  };
  std::string log = header;
  for (const std::string& line : lines) log += line;
  struct drop_case {
    std::set<std::uint64_t> jobs;
    std::vector<int> kept;  // indices into lines
  };
  const drop_case cases[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6}},
      {{1}, {1, 2, 3, 4, 5, 6}},
      // A failed attempt stays on record; the last line, without its
      // newline, goes as a whole.
      {{2, 3, 4}, {0, 1, 2, 5}},
      {{5}, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const drop_case& c : cases) {
    std::string expected = header;
    for (const int i : c.kept) expected += lines[i];
    std::string named = "jobs";
    for (const std::uint64_t job : c.jobs) named.append(" ").append(std::to_string(job));
    SCOPED_TRACE(named);
    const std::string kept = without_successes(log, c.jobs);
    EXPECT_EQ(kept, expected);
    // Read back, each named job must be absent or have a failure as its last attempt; a success
    // left behind would make it count as done.
    for (const std::uint64_t job : c.jobs) {
      const auto jobs = read_job_log(kept);
      EXPECT_TRUE(jobs.count(job) == 0 || !succeeded(jobs.at(job))) << job;
    }
  }
  EXPECT_EQ(without_successes(header, {1}), header);
  // An empty log stays empty: no header is made up for it.
  EXPECT_EQ(without_successes("", {1}), "");
}

// The status line's time left in hours, minutes and seconds, rounded to the
// second, and no rate before one is known.
TEST(StatusLine, ShowsChunksRateAndTimeLeft) {
  struct status_case {
    run_status status;
    const char* expected;
  };
  // 754.4 seconds round to 754, which is 12 minutes 34 seconds. 59.5 rounds to 60 and must carry
  // into the minutes, not show as 0:00:60. 90061 seconds are 25 hours, 1 minute and 1 second:
  // hours go on past 24. A rate of 0 means unknown and takes precedence over the estimating flag,
  // as the last case shows.
  const status_case cases[] = {
      {{0, 2, 13, 0, 0}, "Chunks: 0 done, 2 running, 13 left; rate not known yet"},
      {{3, 2, 10, 1234567.4, 754.4},
       "Chunks: 3 done, 2 running, 10 left; 1234567 candidates/s, about 0:12:34 left"},
      {{14, 1, 0, 99.5, 59.5}, "Chunks: 14 done, 1 running, 0 left; 100 candidates/s, about 0:01:00 left"},
      {{1, 0, 0, 5, 90061}, "Chunks: 1 done, 0 running, 0 left; 5 candidates/s, about 25:01:01 left"},
      // Before a chunk has ended or a minute has passed.
      {{0, 2, 13, 1234567.4, 754.4, true},
       "Chunks: 0 done, 2 running, 13 left; 1234567 candidates/s, estimating the time left"},
      {{0, 2, 13, 0, 0, true}, "Chunks: 0 done, 2 running, 13 left; rate not known yet"},
  };
  for (const status_case& c : cases) {
    EXPECT_EQ(status_text(c.status), c.expected);
  }
}

// The record of a range, from whatever step of it a stopped or killed run
// reached: searched.txt then holds the line once, after the lines of other
// ranges, and the folder says it is recorded.
TEST(SearchRecord, ARunStoppedAtAnyStepOfTheRecordLeavesTheLineOnce) {
  const std::string other = "searched 1.0.8 fastest 640 1 99 50 40 9 1 0 0.100 0.100 "
                            "2026-12-25T00:00:00Z\n";
  const std::string line = "searched 1.0.8 fastest 640 101 199 50 41 8 1 0 0.200 0.200 "
                           "2026-12-25T00:00:01Z\n";
  // The same range as in line but stamped one second earlier, so that the result shows whether the
  // stopped run's record was kept or a new one written.
  const std::string earlier = "searched 1.0.8 fastest 640 101 199 50 41 8 1 0 0.200 0.200 "
                              "2026-12-25T00:00:00Z\n";
  struct step_case {
    const char* stopped;
    const char* recording;  // nullptr: no such file
    std::string searched;
    std::string expected;
  };
  // A torn `recording' is replaced by the new line. A whole one is finished as it stands, so the
  // earlier stamp is expected and not that of line. When searched.txt already holds it, it must
  // not be added again.
  const step_case cases[] = {
      {"before anything", nullptr, other, other + line},
      {"as `recording' was written", "searched 1.0.8 fas", other, other + line},
      {"after `recording', before searched.txt", earlier.c_str(), other, other + earlier},
      {"after searched.txt, before `recorded'", earlier.c_str(), other + earlier,
       other + earlier},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.stopped);
    test_support::scratch_directory dir;
    const std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(write_file_atomically(dir.file(searched_file_name), c.searched));
    if (c.recording != nullptr) {
      ASSERT_TRUE(write_file_atomically(folder + "/recording", c.recording));
    }
    // The call is given the folder but not the place of searched.txt, which is looked for in the
    // working directory. That directory belongs to the whole process, so both results are kept and
    // checked only after it has been put back.
    const std::string here = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const bool recorded = record_search(folder, line);
    // Must succeed too and leave searched.txt as it is; a second copy of the line would show in
    // the comparison below.
    const bool again = record_search(folder, line);  // a run that finds it recorded
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_TRUE(recorded && again);
    EXPECT_EQ(dir.read(searched_file_name), c.expected);
    // Whatever the starting point, the end state is the same: `recorded' is there and `recording'
    // is gone.
    EXPECT_TRUE(std::filesystem::exists(folder + "/recorded"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/recording"));
  }
}

}  // namespace
}  // namespace sorvek::range
