// read_job_log: only the columns that tell where a job ran and how it ended
// are read.
#include "range/job_log.hpp"

#include <charconv>
#include <vector>

namespace sorvek::range {

namespace {

template <typename T>
bool read_number(std::string_view field, T& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size();
}

}  // namespace

std::map<std::uint64_t, job_attempt> read_job_log(std::string_view text) {
  std::map<std::uint64_t, job_attempt> jobs;
  bool header = true;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == text.npos) end = text.size();
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == text.size() ? end : end + 1);
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    while (fields.size() < 8) {
      const std::size_t tab = rest.find('\t');
      if (tab == rest.npos) break;
      fields.push_back(rest.substr(0, tab));
      rest.remove_prefix(tab + 1);
    }
    if (fields.size() < 8) continue;
    std::uint64_t seq = 0;
    job_attempt attempt;
    attempt.host = std::string(fields[1]);
    if (!read_number(fields[0], seq) || !read_number(fields[6], attempt.exit_value) ||
        !read_number(fields[7], attempt.signal)) {
      continue;
    }
    jobs[seq] = attempt;
  }
  return jobs;
}

}  // namespace sorvek::range
