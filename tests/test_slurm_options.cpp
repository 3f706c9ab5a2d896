// The Slurm engine's pieces that need no cluster: the words after n that
// --slurm takes, the array's task list, and the job name of a folder.
#include "range/slurm_runner.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sorvek::range {
namespace {

// Checks three functions that turn plain input into what Slurm is given: command words into
// options, chunk numbers into an array specification, and a folder into a job name. The first two
// go through tables of cases, and the last uses real folders because the name must depend on where
// a folder is, not on how its path is written.
TEST(SlurmOptions, TakesJobsNoWaitAndSbatchOptionsAndRefusesTheRest) {
  struct words_case {
    std::vector<std::string> words;
    bool accepted;
    std::uint64_t jobs;
    bool wait;
    std::vector<std::string> sbatch;
  };
  // Without -j the job count is 0, yet an explicit 0 is refused. Words after "--" pass through
  // untouched: in the third row the second -j goes to sbatch and jobs stays 64.
  const words_case cases[] = {
      {{"--slurm"}, true, 0, true, {}},
      {{"--slurm", "-j", "4"}, true, 4, true, {}},
      {{"--slurm", "--no-wait", "-j", "64", "--", "-p", "long", "-j", "2"}, true, 64, false,
       {"-p", "long", "-j", "2"}},
      {{"--slurm", "--"}, true, 0, true, {}},
      {{"--slurm", "-j", "0"}, false, 0, true, {}},
      {{"--slurm", "-j"}, false, 0, true, {}},
      {{"--slurm", "-j", "4x"}, false, 0, true, {}},
      {{"--slurm", "-j", "99999999999"}, false, 0, true, {}},
      {{"--slurm", "--hold"}, false, 0, true, {}},
      {{"-j", "4", "--slurm"}, false, 0, true, {}},
  };
  for (const words_case& c : cases) {
    std::string trace;
    for (const std::string& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    std::string message;
    const auto options = read_slurm_options(c.words, message);
    ASSERT_EQ(options.has_value(), c.accepted);
    // A refused case has no options to read, so it ends here, and the remaining columns of its row
    // are not compared.
    if (!c.accepted) {
      EXPECT_FALSE(message.empty());
      continue;
    }
    EXPECT_EQ(options->jobs, c.jobs);
    EXPECT_EQ(options->wait, c.wait);
    EXPECT_EQ(options->sbatch, c.sbatch);
  }
}

TEST(SlurmOptions, ArraySpecJoinsRunsOfChunkNumbers) {
  struct spec_case {
    std::vector<std::uint64_t> numbers;
    std::uint64_t jobs;
    std::string indices;
  };
  // Neighbouring numbers join into a run: 2, 3, 5, 7, 8, 9, 12 gives 2-3, 5, 7-9 and 12. The job
  // count follows as %16, and 0 adds no suffix.
  const spec_case cases[] = {
      {{1}, 0, "1"},
      {{1, 2, 3, 4}, 2, "1-4%2"},
      {{1, 3, 5}, 0, "1,3,5"},
      {{2, 3, 5, 7, 8, 9, 12}, 16, "2-3,5,7-9,12%16"},
      {{1000}, 1, "1000%1"},
  };
  for (const spec_case& c : cases) {
    SCOPED_TRACE(c.indices);
    EXPECT_EQ(array_indices(c.numbers, c.jobs), c.indices);
  }
}

TEST(SlurmOptions, OneJobNamePerFolderWhateverTheCurrentDirectory) {
  test_support::scratch_directory a;
  test_support::scratch_directory b;
  // Both folders have the same last component, so only their parent directories can make the names
  // differ.
  std::filesystem::create_directories(a.file("sorvek-range-1-9-640"));
  std::filesystem::create_directories(b.file("sorvek-range-1-9-640"));
  const std::string name = slurm_job_name(a.file("sorvek-range-1-9-640"));
  EXPECT_EQ(name.size(), std::string("sorvek-range-").size() + 16);
  EXPECT_TRUE(name.starts_with("sorvek-range-")) << name;
  EXPECT_NE(name, slurm_job_name(b.file("sorvek-range-1-9-640")));
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(a.path());
  EXPECT_EQ(slurm_job_name("sorvek-range-1-9-640"), name);
  // The current directory belongs to the whole process, so it is put back for later tests. The
  // check before it is an EXPECT, which lets this line run even after a mismatch.
  std::filesystem::current_path(here);
}

}  // namespace
}  // namespace sorvek::range
