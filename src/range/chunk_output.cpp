// read_chunk_output: the lines are matched by the readers of the formats
// the program prints; a line that does not match is not counted, so a run
// cut short shows as one without a summary.
#include "range/chunk_output.hpp"

#include "candidate/result_line.hpp"
#include "driver/start_up_lines.hpp"

namespace sorvek::range {

chunk_output read_chunk_output(std::string_view text) {
  chunk_output out;
  int summary_lines = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == text.npos) break;  // a line without its newline was cut short
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t overwritten = line.rfind('\r');
    if (overwritten != line.npos) line.remove_prefix(overwritten + 1);

    summary_line which{};
    std::uint64_t count = 0;
    if (const auto range = read_searching_line(line)) {
      out.has_range = true;
      out.n = range->n;
      out.first = range->k0;
      out.last = range->k1;
    } else if (read_summary_line(line, which, count)) {
      summary_lines |= 1 << static_cast<int>(which);
      std::uint64_t* const counts[] = {&out.total, &out.removed_by_sieve, &out.removed_by_prp,
                                       &out.tested};
      *counts[static_cast<int>(which)] = count;
    } else if (looks_like_result_line(line)) {
      out.result_lines.emplace_back(std::string(line) + "\n");
    }
  }
  out.has_summary = summary_lines == 15 &&
                    out.removed_by_sieve + out.removed_by_prp + out.tested == out.total;
  return out;
}

search_counts chunk_output::counts() const {
  return {total, total - removed_by_sieve, tested, {}};
}

}  // namespace sorvek::range
