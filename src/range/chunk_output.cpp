// read_chunk_output: the lines are matched by the fixed texts the program
// prints around its numbers; a line that does not match is not counted, so
// a run cut short shows as one without a summary.
#include "range/chunk_output.hpp"

#include "driver/summary_labels.hpp"

#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace sorvek::range {

namespace {

// The number of a line "<anything><label><digits>).", as printed after a
// summary's percentage; false when the line is not of that form.
bool read_count(std::string_view line, std::string_view label, std::uint64_t& count) {
  const std::size_t at = line.find(label);
  if (at == std::string_view::npos || !line.ends_with(").")) return false;
  const std::string_view digits =
      line.substr(at + label.size(), line.size() - 2 - (at + label.size()));
  if (digits.empty() || digits.size() > 20) return false;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  count = value;
  return true;
}

bool is_result_line(std::string_view line) {
  return !line.empty() && line[0] >= '1' && line[0] <= '9' && line.find(" | ") != line.npos;
}

}  // namespace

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

    const std::string copy(line);
    char tail = 0;
    std::uint32_t n = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (std::sscanf(copy.c_str(), "Searching k*2^%" SCNu32 "+1, %" SCNu64 " <= k <= %" SCNu64 "%c",
                    &n, &first, &last, &tail) == 4 && tail == '.') {
      out.has_range = true;
      out.n = n;
      out.first = first;
      out.last = last;
    } else if (line.starts_with(total_percentage) &&
               line.substr(std::string_view(total_percentage).size()).starts_with(total_label) &&
               read_count(line, total_label, out.total)) {
      summary_lines |= 1;
    } else if (read_count(line, removed_by_sieve_label, out.removed_by_sieve)) {
      summary_lines |= 2;
    } else if (read_count(line, removed_by_prp_label, out.removed_by_prp)) {
      summary_lines |= 4;
    } else if (read_count(line, tested_label, out.tested)) {
      summary_lines |= 8;
    } else if (is_result_line(line)) {
      out.result_lines.emplace_back(std::string(line) + "\n");
    }
  }
  out.has_summary = summary_lines == 15 &&
                    out.removed_by_sieve + out.removed_by_prp + out.tested == out.total;
  return out;
}

std::uint64_t last_progress_k(std::string_view text) {
  // A progress line starts the output's text or follows a newline or the
  // carriage return that ends the line before it.
  for (std::size_t at = text.rfind("k="); at != text.npos;
       at = at == 0 ? text.npos : text.rfind("k=", at - 1)) {
    if (at != 0 && text[at - 1] != '\r' && text[at - 1] != '\n') continue;
    const std::size_t comma = text.find(", ", at);
    if (comma == text.npos) continue;
    std::uint64_t k = 0;
    const std::string_view digits = text.substr(at + 2, comma - at - 2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return k;
  }
  return 0;
}

search_counts chunk_output::counts() const {
  return {total, total - removed_by_sieve, tested, {}};
}

}  // namespace sorvek::range
