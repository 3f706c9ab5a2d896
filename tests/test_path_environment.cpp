// SORVEK_PATH, through the built binary: every path this machine runs gives
// the default run's output and factors.txt, and a name it cannot honour is
// refused with one line on standard error and status 1 before any output.
#include "arith/arith_path.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sorvek::test_support {
namespace {

// Finds both factors of 1 <= k <= 100000 at n = 640 and crosses no block.
const std::vector<std::string> search_args = {"1", "100000", "640"};

struct run_outcome {
  program_result result;
  std::string factors;
  bool factors_file_made;
};

run_outcome run_with(const std::vector<std::string>& environment) {
  scratch_directory dir;
  run_outcome out{run_executable(SORVEK_BINARY, search_args, dir.path(), environment),
                  dir.read("factors.txt"), std::filesystem::exists(dir.file("factors.txt"))};
  return out;
}

std::string names_of_this_cpu() {
  std::string names;
  for (const arith_path* p : arith_paths_of_this_cpu()) {
    names += names.empty() ? "" : ", ";
    names += p->name;
  }
  return names;
}

TEST(PathEnvironment, EveryPathOfThisCpuGivesTheDefaultRunsOutput) {
  const run_outcome plain = run_with({});
  ASSERT_EQ(plain.result.exit_status, 0) << plain.result.error_output;
  ASSERT_NE(plain.factors, "");
  // Set but empty is as if unset.
  std::vector<std::string> settings = {"SORVEK_PATH="};
  for (const arith_path* p : arith_paths_of_this_cpu()) {
    settings.push_back(std::string("SORVEK_PATH=") + p->name);
  }
  for (const std::string& setting : settings) {
    SCOPED_TRACE(setting);
    const run_outcome got = run_with({setting});
    EXPECT_EQ(got.result.exit_status, 0);
    EXPECT_EQ(got.result.error_output, "");
    EXPECT_EQ(got.result.output, plain.result.output);
    EXPECT_EQ(got.factors, plain.factors);
  }
}

void expect_refused(const std::string& name, const std::string& why) {
  SCOPED_TRACE("SORVEK_PATH=" + name);
  const run_outcome got = run_with({"SORVEK_PATH=" + name});
  EXPECT_EQ(got.result.exit_status, 1);
  EXPECT_EQ(got.result.output, "") << "refused before the start-up lines";
  EXPECT_FALSE(got.factors_file_made);
  EXPECT_EQ(got.result.error_output, "sorvek: SORVEK_PATH=" + name + " " + why +
                                         "; the paths here are " + names_of_this_cpu() + "\n");
}

TEST(PathEnvironment, UnknownNamesAreRefused) {
  for (const std::string name : {"bogus", "Portable", "portable ", "avx2", "mulx_adx"}) {
    expect_refused(name, "names no arithmetic path");
  }
}

TEST(PathEnvironment, APathThisCpuLacksIsRefused) {
  const auto lacked = std::find_if(std::begin(arith_paths), std::end(arith_paths),
                                   [](const arith_path& p) { return !path_runs_here(p); });
  if (lacked == std::end(arith_paths)) {
    GTEST_SKIP() << "this CPU and operating system run every path of the table ("
                 << names_of_this_cpu() << "), so none can be refused for lacking";
  }
  expect_refused(lacked->name, "needs what this CPU or its operating system lacks");
}

}  // namespace
}  // namespace sorvek::test_support
