// The whole text of a run that spans more than one sieve block: the
// start-up report and a summary whose counts an independent search
// reproduces. A run shorter than the progress period prints no progress
// line; on a slow machine (or under a sanitizer) one may come after a block,
// and then it must have the progress line's form.
#include "program_text.hpp"
#include "reference_search.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace sorvek::test_support {
namespace {

// The output with every progress line taken out; each one must read
// "k=<k>, <percent>%, <rate> Mk/s" and end in a carriage return.
std::string without_progress_lines(const std::string& output) {
  static const std::regex progress_line(R"(k=[0-9]+, [0-9]+\.[0-9]{2}%, [0-9]+\.[0-9]{2} Mk/s\r)");
  return std::regex_replace(output, progress_line, "");
}

TEST(ProgramOutput, MultiBlockRunPrintsStartUpReportAndExactSummary) {
  // 262145 candidates: one full block and a second block read for one bit.
  const std::uint64_t first_k = 1;
  const std::uint64_t last_k = first_k + 2 * 262144;
  const std::uint32_t n = 640;
  char directory_template[] = "/tmp/sorvek-output-XXXXXX";
  const char* directory = mkdtemp(directory_template);
  ASSERT_NE(directory, nullptr);

  const program_result result = run_program({"0", std::to_string(last_k + 1), "640"}, directory);
  const reference::counts counts = reference::search_counts(first_k, last_k, n, 1742539);
  EXPECT_EQ(counts.total, 262145u);
  EXPECT_EQ(without_progress_lines(result.output), start_up_text(first_k, last_k, n) +
                               summary_text(counts.total, counts.sieve_survivors, counts.prp_count));
  EXPECT_EQ(result.exit_status, 0);
  rmdir(directory);
}

}  // namespace
}  // namespace sorvek::test_support
