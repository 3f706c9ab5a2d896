// Each line the programs print and read back, printed and read with the
// same definitions: the "Searching" line, the progress line and the four
// summary lines, at the edges of their numbers, and the near misses that
// must not be taken for them.
#include "driver/progress_line.hpp"
#include "driver/search_summary.hpp"
#include "driver/start_up_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvek {
namespace {

// Prints each range, takes the line's newline off and reads the rest back field by field. The
// reader judges the form of a line and not its sense: a k0 above k1, as in {3, 1, 577}, must still
// come back.
TEST(SearchingLine, ReadsBackWhatIsPrintedAndNothingElse) {
  const search_range ranges[] = {
      {1, 1048575, 640}, {UINT64_MAX, UINT64_MAX, 703}, {3, 1, 577}, {0, 0, UINT32_MAX}};
  for (const search_range& r : ranges) {
    SCOPED_TRACE(searching_text(r));
    testing::internal::CaptureStdout();
    print_searching_line(r);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(printed, searching_text(r) + ".\n");
    const auto read = read_searching_line(std::string_view(printed).substr(0, printed.size() - 1));
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->k0, r.k0);
    EXPECT_EQ(read->k1, r.k1);
    EXPECT_EQ(read->n, r.n);
  }
  // Each text has one flaw: no closing period, two of them, words after the range, n = 2^32 and k
  // = 2^64, each one past its type, a doubled space, no exponent.
  for (const char* miss : {"Searching k*2^640+1, 1 <= k <= 3", "Searching k*2^640+1, 1 <= k <= 3..",
                           "Searching k*2^640+1, 1 <= k <= 3 in 2 chunks.",
                           "Searching k*2^4294967296+1, 1 <= k <= 3.",
                           "Searching k*2^640+1, 1 <= k <= 18446744073709551616.",
                           "Searching k*2^640+1,  1 <= k <= 3.", "Searching k*2^+1, 1 <= k <= 3."}) {
    SCOPED_TRACE(miss);
    EXPECT_FALSE(read_searching_line(miss).has_value());
  }
}

// Both progress lines land in one capture, one after the other. The first has k = 1, a value the
// loop never uses, so a reader that stopped at the first line would fail.
TEST(ProgressLine, TheLastLinesKIsReadBack) {
  for (const std::uint64_t k : {std::uint64_t{3}, std::uint64_t{524289}, UINT64_MAX}) {
    SCOPED_TRACE(k);
    testing::internal::CaptureStdout();
    print_progress_line(1, 0, 0);
    print_progress_line(k, 99.5, 12.25);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.back(), '\r');
    EXPECT_EQ(last_progress_k(printed), k);
  }
}

TEST(SummaryLines, EveryCountIsReadBackFromItsLine) {
  const search_counts cases[] = {
      {524288, 40894, 2343, {}}, {0, 0, 0, {}}, {UINT64_MAX, UINT64_MAX / 2, 1, {}}};
  for (const search_counts& c : cases) {
    SCOPED_TRACE(c.total);
    testing::internal::CaptureStdout();
    print_summary(c);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The loop below starts at index 1, just past this newline.
    ASSERT_TRUE(printed.starts_with("\n"));
    std::vector<std::uint64_t> read(4, 0);
    int seen = 0;
    for (std::size_t at = 1; at < printed.size();) {
      const std::size_t end = printed.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      summary_line which{};
      std::uint64_t count = 0;
      ASSERT_TRUE(read_summary_line(std::string_view(printed).substr(at, end - at), which, count))
          << printed.substr(at, end - at);
      // The enumerators number the lines from 0 in printed order, so a line repeated or out of
      // place fails here.
      EXPECT_EQ(static_cast<int>(which), seen++);
      read[static_cast<int>(which)] = count;
      at = end + 1;
    }
    // Without this a line that was never printed would leave its 0 in read, which the all-zero
    // case could not tell from a true count.
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(read[0], c.total);
    // For the first case 524288 - 40894 = 483394 here, and 40894 - 2343 = 38551 on the next line.
    EXPECT_EQ(read[1], c.total - c.sieve_survivors);
    EXPECT_EQ(read[2], c.sieve_survivors - c.prp_count);
    EXPECT_EQ(read[3], c.prp_count);
  }
  summary_line which{};
  std::uint64_t count = 0;
  for (const char* miss : {" 99.00% total candidates (5).", "100.00% total candidates (5)",
                           "  0.45% tested ().", "  0.45% tested (18446744073709551616).",
                           "  0.45% tested (12x)."}) {
    SCOPED_TRACE(miss);
    EXPECT_FALSE(read_summary_line(miss, which, count));
  }
}

}  // namespace
}  // namespace sorvek
