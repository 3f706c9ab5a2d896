// read_job_log, without_successes: only the columns that tell where a job
// ran and how it ended are read.
#include "range/job_log.hpp"

#include <charconv>
#include <cstdlib>

namespace sorvek::range {

namespace {

template <typename T>
bool read_number(std::string_view field, T& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size() && !field.empty();
}

// The job number and attempt of one line without its newline; false when
// the line is not of the log's form.
bool read_entry(std::string_view line, std::uint64_t& seq, job_attempt& attempt) {
  std::string_view fields[8];
  for (std::string_view& field : fields) {
    const std::size_t tab = line.find('\t');
    if (tab == line.npos) return false;
    field = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  attempt.host = std::string(fields[1]);
  attempt.start = std::strtod(std::string(fields[2]).c_str(), nullptr);
  attempt.runtime = std::strtod(std::string(fields[3]).c_str(), nullptr);
  return read_number(fields[0], seq) && read_number(fields[6], attempt.exit_value) &&
         read_number(fields[7], attempt.signal);
}

// Takes the first line of text, with its newline if it has one.
std::string_view take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::size_t length = end == text.npos ? text.size() : end + 1;
  const std::string_view line = text.substr(0, length);
  text.remove_prefix(length);
  return line;
}

}  // namespace

std::map<std::uint64_t, job_attempt> read_job_log(std::string_view text) {
  std::map<std::uint64_t, job_attempt> jobs;
  while (!text.empty()) {
    const std::string_view line = take_line(text);
    std::uint64_t seq = 0;
    job_attempt attempt;
    if (line.ends_with('\n') && read_entry(line.substr(0, line.size() - 1), seq, attempt)) {
      jobs[seq] = attempt;
    }
  }
  return jobs;
}

std::string without_successes(std::string_view text, const std::set<std::uint64_t>& jobs) {
  std::string kept;
  while (!text.empty()) {
    const std::string_view line = take_line(text);
    std::uint64_t seq = 0;
    job_attempt attempt;
    const bool entry = read_entry(line.substr(0, line.find('\n')), seq, attempt);
    if (!entry || !succeeded(attempt) || jobs.count(seq) == 0) kept += line;
  }
  return kept;
}

}  // namespace sorvek::range
