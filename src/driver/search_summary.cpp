// print_summary and read_summary_line, over one table of labels.
#include "driver/search_summary.hpp"

#include "driver/unsigned_number.hpp"

#include <cstdio>

namespace sorvek {

namespace {

// Indexed by summary_line.
constexpr std::string_view labels[] = {
    "% total candidates (",
    "% removed by sieve (",
    "% removed by PRP test (",
    "% tested (",
};
// Closes the count in each summary line, and read_count requires it as the line's last two
// characters, so a line cut off inside its count is not taken for a smaller one.
constexpr std::string_view count_end = ").";

// The total's line always shows the whole.
constexpr std::string_view total_percentage = "100.00";

// The count is turned into a double before it is multiplied, so count * 100 cannot overflow 64
// bits. An empty total gives 0.0 instead of a division by zero. For 38551 of 524288 the result is
// about 7.353, printed as 7.35.
double percent_of(std::uint64_t count, std::uint64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(count) * 100 / static_cast<double>(total);
}

// For the total, percent is ignored and the fixed text is printed, which is six characters wide
// like %6.2f, so the four lines stay aligned.
void print_line(summary_line which, double percent, std::uint64_t count) {
  const std::string_view label = labels[static_cast<int>(which)];
  if (which == summary_line::total) {
    std::printf("%.*s", static_cast<int>(total_percentage.size()), total_percentage.data());
  } else {
    std::printf("%6.2f", percent);
  }
  std::printf("%.*s%lu%.*s\n", static_cast<int>(label.size()), label.data(), count,
              static_cast<int>(count_end.size()), count_end.data());
}

// The count of a line "<anything><label><digits>)."; false when the line is
// not of that form.
bool read_count(std::string_view line, std::string_view label, std::uint64_t& count) {
  const std::size_t at = line.find(label);
  if (at == std::string_view::npos || !line.ends_with(count_end)) return false;
  const std::size_t from = at + label.size();
  // Keeps the unsigned length in the next statement from wrapping round. When both sides are equal
  // there are no digits, and read_unsigned refuses the empty text.
  if (from > line.size() - count_end.size()) return false;
  const std::string_view digits = line.substr(from, line.size() - count_end.size() - from);
  return read_unsigned(digits, number_syntax::decimal, count) == number_reading::ok;
}

}  // namespace

void print_summary(const search_counts& counts) {
  // Both differences are unsigned, so prp_count must not exceed sieve_survivors, nor that the
  // total. With 524288, 40894 and 2343 they are 483394 and 38551, which with the 2343 tested add
  // up to the total again, as read_chunk_output demands.
  const std::uint64_t removed_by_sieve = counts.total - counts.sieve_survivors;
  const std::uint64_t removed_by_prp = counts.sieve_survivors - counts.prp_count;
  std::putchar('\n');
  print_line(summary_line::total, 100, counts.total);
  print_line(summary_line::removed_by_sieve, percent_of(removed_by_sieve, counts.total),
             removed_by_sieve);
  print_line(summary_line::removed_by_prp, percent_of(removed_by_prp, counts.total),
             removed_by_prp);
  print_line(summary_line::tested, percent_of(counts.prp_count, counts.total), counts.prp_count);
}

bool read_summary_line(std::string_view line, summary_line& which, std::uint64_t& count) {
  // The total's label must follow 100.00 directly at the start of the line, while read_count alone
  // would accept any text before it.
  if (line.starts_with(total_percentage) &&
      line.substr(total_percentage.size()).starts_with(labels[0]) &&
      read_count(line, labels[0], count)) {
    which = summary_line::total;
    return true;
  }
  for (const summary_line other :
       {summary_line::removed_by_sieve, summary_line::removed_by_prp, summary_line::tested}) {
    if (read_count(line, labels[static_cast<int>(other)], count)) {
      which = other;
      return true;
    }
  }
  return false;
}

}  // namespace sorvek
