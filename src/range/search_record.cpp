// search_record_line, record_search: the times come from the job log, so
// that a range searched over several runs is timed by its chunks alone.
#include "range/search_record.hpp"

#include "candidate/factor_file.hpp"
#include "config.hpp"
#include "driver/version.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace sorvek::range {

namespace {

// Whether text holds line, with its newline, as one of its lines.
bool holds_line(const std::string& text, const std::string& line) {
  for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at) {
    if (at == 0 || text[at - 1] == '\n') return true;
  }
  return false;
}

}  // namespace

std::string search_record_line(const search_range& range, const std::vector<chunk_state>& states,
                               const std::map<std::uint64_t, job_attempt>& jobs) {
  std::uint64_t counts[4] = {0, 0, 0, 0};
  std::uint64_t factors = 0;
  for (const chunk_state& s : states) {
    counts[0] += s.output.total;
    counts[1] += s.output.removed_by_sieve;
    counts[2] += s.output.removed_by_prp;
    counts[3] += s.output.tested;
    factors += s.output.result_lines.size();
  }
  double first_start = 0;
  double last_end = 0;
  double cpu = 0;
  for (const auto& [seq, job] : jobs) {
    first_start = first_start == 0 ? job.start : std::min(first_start, job.start);
    last_end = std::max(last_end, job.start + job.runtime);
    cpu += job.runtime;
  }
  const char* path = std::getenv("SORVEK_PATH");
  const std::time_t now = std::time(nullptr);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  char line[400];
  std::snprintf(line, sizeof line, "searched %s %s %u %lu %lu %lu %lu %lu %lu %lu %.3f %.3f %s\n",
                version, path == nullptr ? "fastest" : path, range.n, range.k0, range.k1,
                counts[0], counts[1], counts[2], counts[3], factors, last_end - first_start, cpu,
                date);
  return line;
}

bool record_search(const std::string& folder, const std::string& line) {
  const std::string recorded = folder + "/recorded";
  if (access(recorded.c_str(), F_OK) == 0) return true;
  // The line goes into `recording' before searched.txt, and `recording'
  // becomes `recorded' after: a run stopped or killed at any step leaves a
  // line that the next run finds in searched.txt, or appends, once.
  const std::string recording = folder + "/recording";
  std::string meant = read_file(recording);
  if (meant.empty() || meant.back() != '\n' || meant.find('\n') + 1 != meant.size()) {
    if (!write_file_atomically(recording, line)) {
      std::fprintf(stderr, "sorvek-range: cannot write `%s'.\n", recording.c_str());
      return false;
    }
    meant = line;
  }
  if (!holds_line(read_file(searched_file_name), meant) &&
      append_line_durably(meant, searched_file_name) != 0) {
    std::fprintf(stderr, "sorvek-range: could not append the record of the range to %s.\n",
                 searched_file_name);
    return false;
  }
  return std::rename(recording.c_str(), recorded.c_str()) == 0;
}

}  // namespace sorvek::range
