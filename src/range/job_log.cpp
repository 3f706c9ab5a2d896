// read_job_log, without_successes: only the columns that tell where a job
// ran and how it ended are read.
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

// The job number and attempt of one line after the header; false when the
// line is not of the log's form.
bool read_entry(std::string_view line, std::uint64_t& seq, job_attempt& attempt) {
  std::vector<std::string_view> fields;
  while (fields.size() < 8) {
    const std::size_t tab = line.find('\t');
    if (tab == line.npos) return false;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  attempt.host = std::string(fields[1]);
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
  take_line(text);  // the header
  while (!text.empty()) {
    std::string_view line = take_line(text);
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::uint64_t seq = 0;
    job_attempt attempt;
    if (read_entry(line, seq, attempt)) jobs[seq] = attempt;
  }
  return jobs;
}

std::map<std::uint64_t, job_attempt> read_job_log_entries(std::string_view text) {
  std::map<std::uint64_t, job_attempt> jobs;
  while (!text.empty()) {
    std::string_view line = take_line(text);
    // parallel may be writing the last line.
    if (!line.ends_with('\n')) break;
    line.remove_suffix(1);
    std::uint64_t seq = 0;
    job_attempt attempt;
    if (read_entry(line, seq, attempt)) jobs[seq] = attempt;
  }
  return jobs;
}

std::string without_successes(std::string_view text, const std::set<std::uint64_t>& jobs) {
  std::string kept(take_line(text));  // the header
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
