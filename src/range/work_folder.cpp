// The work folder's files. Every list is rewritten whole through a rename
// or appended to a line at a time, so that an interruption leaves either
// the old content or the new.
#include "range/work_folder.hpp"

#include "candidate/factor_file.hpp"
#include "range/chunk_legs.hpp"
#include "config.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace sorvek::range {

namespace {

// The complete lines of a file, each with its newline.
std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != text.npos; at = end + 1) {
    lines.insert(text.substr(at, end + 1 - at));
  }
  return lines;
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_file_atomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out && std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string work_folder_name(const search_range& range) {
  return "sorvek-range-" + std::to_string(range.k0) + "-" + std::to_string(range.k1) + "-" +
         std::to_string(range.n);
}

bool lock_work_folder(const std::string& folder) {
  // The folder itself is locked, so that the lock writes nothing. The
  // descriptor stays open to the end of the run, and past exec.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

std::string chunk_list_text(const std::vector<chunk>& chunks) {
  std::string text;
  for (const chunk& c : chunks) text += std::to_string(c.first) + " " + std::to_string(c.last) + "\n";
  return text;
}

std::vector<chunk> read_chunk_list(const std::string& text) {
  std::vector<chunk> chunks;
  std::istringstream in(text);
  chunk c;
  while (in >> c.first >> c.last) chunks.push_back(c);
  return chunks;
}

std::string output_file(const std::string& folder, const chunk& c) {
  return folder + "/" + std::to_string(c.first) + "-" + std::to_string(c.last) + ".out";
}

chunk_state survey_chunk(const std::string& folder, const chunk& c, std::uint32_t n,
                         const job_attempt* job) {
  if (job == nullptr) return {chunk_output{}, false};
  chunk_output out = read_chunk_legs(folder, c);
  // The output must be that of this chunk, to its summary.
  const bool searched = out.has_range && out.has_summary && out.first == c.first &&
                        out.last == c.last && out.n == n;
  if (!searched) out = chunk_output{};
  return {std::move(out), searched && succeeded(*job)};
}

std::vector<chunk_state> survey_chunks(const std::string& folder, const std::vector<chunk>& chunks,
                                       std::uint32_t n,
                                       const std::map<std::uint64_t, job_attempt>& jobs) {
  std::vector<chunk_state> states;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    const auto job = jobs.find(j + 1);
    states.push_back(survey_chunk(folder, chunks[j], n, job == jobs.end() ? nullptr : &job->second));
  }
  return states;
}

factor_harvest::factor_harvest(const std::string& folder) : harvested_list_(folder + "/harvested") {
  std::istringstream in(read_file(harvested_list_));
  for (std::uint64_t seq; in >> seq;) harvested_.insert(seq);
}

bool factor_harvest::record(std::size_t j, const chunk& c, const chunk_state& state,
                            const job_attempt& job) {
  if (!state.output.has_summary || job.host == ":" || harvested_.count(j + 1) != 0) return true;
  // Read at each chunk: the chunks run here append to it as the run goes.
  std::set<std::string> recorded_here = lines_of(read_file(factors_file_name));
  bool recorded = true;
  for (const std::string& line : state.output.result_lines) {
    if (recorded_here.count(line) != 0) continue;
    const bool appended = append_line_durably(line) == 0;
    if (appended) recorded_here.insert(line);
    recorded = appended && recorded;
  }
  if (!recorded) {
    std::fprintf(stderr, "sorvek-range: could not append the factors of chunk %lu-%lu to %s.\n",
                 c.first, c.last, factors_file_name);
    return false;
  }
  // Listed only once the lines are on disk, in a line of its own after
  // whatever an interrupted run left.
  append_line_durably(std::to_string(j + 1) + "\n", harvested_list_.c_str());
  harvested_.insert(j + 1);
  return true;
}

}  // namespace sorvek::range
