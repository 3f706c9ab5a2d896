// sorvek-range k0 k1 n [parallel options]: searches [k0, k1] as chunks of
// whole sieve blocks, one sorvek per chunk, run by GNU parallel on all cores
// or wherever the options send them. The work folder in the current
// directory, named after the range, keeps the chunk list, parallel's job log
// and each chunk's output, so the same command run again goes on where the
// last one stopped. At the end: every result line of the range and the
// summary of the whole range, summed over the chunks.
#include "candidate/factor_file.hpp"
#include "driver/command_line.hpp"
#include "driver/search_loop.hpp"
#include "range/chunk_output.hpp"
#include "range/chunk_plan.hpp"
#include "range/job_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace sorvek;
using namespace sorvek::range;

// Sieve blocks per chunk unless SORVEK_RANGE_CHUNK_BLOCKS says otherwise.
// 2048 blocks (2^30 k) take about 9 minutes on one core of an AMD EPYC with
// AVX2. A chunk is one run of sorvek, whose deep sieve grows its bound with
// the run's length: 2048 blocks get primes up to about 2^34 and leave 6%
// fewer Fermat tests than 512 blocks would (bound 2^31.9), while an
// interrupted run still loses at most one chunk per core and the last
// chunks of a run keep every core busy.
constexpr std::uint64_t default_chunk_blocks = 2048;
// Above this many chunks the chunk list and the outputs (three files per
// chunk) get unwieldy; a range that large is better searched in parts, or
// with larger chunks.
constexpr std::uint64_t max_chunks = std::uint64_t{1} << 20;

const char* const program = "sorvek-range";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Writes text to path through a temporary file and a rename, so that an
// interrupted write leaves no half list behind.
bool write_file_atomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Appends one line with a single write and forces it to disk, as sorvek
// itself records a factor; false when that fails.
bool append_line(const std::string& path, const std::string& line) {
  return append_line_durably(line, path.c_str()) == 0;
}

// Blocks per chunk from the environment; 0 when the value is not a whole
// number from 1 to 2^44 (a chunk span, 2^19 k per block, is then at most
// 2^63).
std::uint64_t chunk_blocks_from_environment() {
  const char* text = std::getenv("SORVEK_RANGE_CHUNK_BLOCKS");
  if (text == nullptr) return default_chunk_blocks;
  std::uint64_t blocks = 0;
  if (*text == '\0') return 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || blocks > (std::uint64_t{1} << 44)) return 0;
    blocks = blocks * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  return blocks <= (std::uint64_t{1} << 44) ? blocks : 0;
}

// Whether `parallel' on the PATH is GNU parallel (moreutils has a program of
// the same name that takes other options).
bool gnu_parallel_installed() {
  FILE* version = popen("parallel --version 2>/dev/null", "r");
  if (version == nullptr) return false;
  char line[200] = "";
  const bool read = std::fgets(line, sizeof line, version) != nullptr;
  pclose(version);
  return read && std::strncmp(line, "GNU parallel", 12) == 0;
}

// The sorvek installed or built beside this program.
std::string sorvek_beside_this_program() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string self(path, static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + "sorvek";
}

// text in single quotes for the shell that runs each job.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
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

struct chunk_state {
  chunk_output output;  // empty unless the chunk was searched to its end
  bool done;            // searched to its end, and its sorvek exited with 0
};

// What the outputs and the job log tell of each chunk; chunk j is job j + 1.
std::vector<chunk_state> survey_chunks(const std::string& folder, const std::vector<chunk>& chunks,
                                       std::uint32_t n,
                                       const std::map<std::uint64_t, job_attempt>& jobs) {
  std::vector<chunk_state> states;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    const chunk& c = chunks[j];
    const auto job = jobs.find(j + 1);
    if (job == jobs.end()) {
      states.push_back({chunk_output{}, false});
      continue;
    }
    chunk_output out = read_chunk_output(read_file(output_file(folder, c)));
    // The output must be that of this chunk, to its summary.
    const bool searched = out.has_range && out.has_summary && out.first == c.first &&
                          out.last == c.last && out.n == n;
    if (!searched) out = chunk_output{};
    states.push_back({std::move(out), searched && succeeded(job->second)});
  }
  return states;
}

std::size_t count_done(const std::vector<chunk_state>& states) {
  return static_cast<std::size_t>(
      std::count_if(states.begin(), states.end(), [](const chunk_state& s) { return s.done; }));
}

// The complete lines of a file, each with its newline.
std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != text.npos; at = end + 1) {
    lines.insert(text.substr(at, end + 1 - at));
  }
  return lines;
}

// A chunk run on another machine recorded its factors in that machine's
// factors.txt; its result lines are added to the one here, once per chunk,
// and the chunk's job number goes to the folder's list of harvested chunks.
// A line the local factors.txt already holds is not added again: the other
// machine may work in this very folder, shared, or a run may have stopped
// between adding a chunk's lines and listing the chunk as harvested.
// False when a line could not be appended.
bool harvest_factors_found_elsewhere(const std::string& folder, const std::vector<chunk>& chunks,
                                     const std::vector<chunk_state>& states,
                                     const std::map<std::uint64_t, job_attempt>& jobs) {
  const std::string harvested_list = folder + "/harvested";
  std::set<std::uint64_t> harvested;
  std::istringstream in(read_file(harvested_list));
  for (std::uint64_t seq; in >> seq;) harvested.insert(seq);

  std::set<std::string> recorded_here = lines_of(read_file("factors.txt"));
  bool all_recorded = true;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    const auto job = jobs.find(j + 1);
    if (!states[j].output.has_summary || job == jobs.end() || job->second.host == ":" ||
        harvested.count(j + 1) != 0) {
      continue;
    }
    bool recorded = true;
    for (const std::string& line : states[j].output.result_lines) {
      if (recorded_here.count(line) != 0) continue;
      const bool appended = append_line("factors.txt", line);
      if (appended) recorded_here.insert(line);
      recorded = appended && recorded;
    }
    if (recorded) {
      append_line(harvested_list, std::to_string(j + 1) + "\n");
    } else {
      all_recorded = false;
      std::fprintf(stderr, "%s: could not append the factors of chunk %lu-%lu to factors.txt.\n",
                   program, chunks[j].first, chunks[j].last);
    }
  }
  return all_recorded;
}

volatile std::sig_atomic_t parallel_pid = 0;

// SIGTERM and SIGHUP reach this program alone when they come from kill or
// a closed session; parallel must hear them too, so that it stops starting
// chunks and lets the running ones end.
void forward_signal(int sig) {
  if (parallel_pid > 0) kill(static_cast<pid_t>(parallel_pid), sig);
}

// Runs GNU parallel over the chunk list; returns when it has exited.
void run_parallel(const std::string& folder, const std::string& sorvek, std::uint32_t n,
                  int option_count, char** options) {
  std::vector<std::string> args = {"parallel",
                                   "--joblog", folder + "/joblog",
                                   "--resume-failed",
                                   "--colsep", " ",
                                   "--results", folder + "/{1}-{2}.out"};
  for (int i = 0; i < option_count; ++i) args.push_back(options[i]);
  args.push_back(shell_quoted(sorvek) + " {1} {2} " + std::to_string(n));
  args.push_back("::::");
  args.push_back(folder + "/chunks");

  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("parallel", argv.data());
    std::fprintf(stderr, "%s: cannot run parallel: %s\n", program, std::strerror(errno));
    _exit(127);
  }
  if (pid < 0) return;
  parallel_pid = pid;
  // Ctrl-C reaches parallel directly, which stops the running chunks; this
  // program stays to tell what was searched.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, forward_signal);
  std::signal(SIGHUP, forward_signal);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  parallel_pid = 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As in sorvek: past a file size limit the lines added to factors.txt and
  // the work folder's lists fail with EFBIG, which is reported, instead of
  // the run being killed between the two.
  std::signal(SIGXFSZ, SIG_IGN);
  // The range is judged exactly as sorvek judges it; what follows it goes
  // to parallel.
  const judged_command_line judged = judge_command_line(std::min(argc, 4), argv);
  if (judged.verdict != command_line_verdict::accepted) {
    print_rejection(judged);
    return 1;
  }
  const search_range& range = judged.range;
  const std::uint64_t chunk_blocks = chunk_blocks_from_environment();
  if (chunk_blocks == 0) {
    std::fprintf(stderr, "%s: SORVEK_RANGE_CHUNK_BLOCKS must be a whole number of sieve blocks "
                 "from 1 to 2^44.\n", program);
    return 1;
  }
  if (!gnu_parallel_installed()) {
    std::fprintf(stderr, "%s: GNU parallel was not found on the PATH (the `parallel' of "
                 "moreutils is another program). Install it with: apt-get install parallel\n",
                 program);
    return 1;
  }
  const std::string sorvek = sorvek_beside_this_program();
  if (access(sorvek.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s: cannot find the program `%s'.\n", program, sorvek.c_str());
    return 1;
  }

  const std::string folder = "sorvek-range-" + std::to_string(range.k0) + "-" +
                             std::to_string(range.k1) + "-" + std::to_string(range.n);
  const std::string chunk_list = folder + "/chunks";
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: cannot make the work folder `%s': %s\n", program, folder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // An existing list is the plan of the run being resumed: its chunks are
  // kept even when the chunk size has been changed since.
  if (!exists(chunk_list)) {
    const std::uint64_t span = chunk_blocks * block_k_span;
    const std::uint64_t count = count_chunks(range.k0, range.k1, span);
    if (count > max_chunks) {
      std::fprintf(stderr, "%s: the range makes %llu chunks, more than %llu; search it in parts "
                   "or in larger chunks (SORVEK_RANGE_CHUNK_BLOCKS).\n", program,
                   static_cast<unsigned long long>(count),
                   static_cast<unsigned long long>(max_chunks));
      return 1;
    }
    if (!write_file_atomically(chunk_list,
                               chunk_list_text(plan_chunks(range.k0, range.k1, span)))) {
      std::fprintf(stderr, "%s: cannot write `%s'.\n", program, chunk_list.c_str());
      return 1;
    }
  }
  const std::vector<chunk> chunks = read_chunk_list(read_file(chunk_list));
  const bool covers_range = chunks.empty() ? range.k1 < range.k0
                                           : chunks.front().first == range.k0 &&
                                                 chunks.back().last == range.k1;
  if (!covers_range) {
    std::fprintf(stderr, "%s: `%s' does not list the chunks of this range; remove the folder "
                 "to start again.\n", program, chunk_list.c_str());
    return 1;
  }

  const std::string job_log = folder + "/joblog";
  const std::string logged = read_file(job_log);
  std::vector<chunk_state> states = survey_chunks(folder, chunks, range.n, read_job_log(logged));
  const std::size_t done_before = count_done(states);
  // parallel skips every job the log records as a success, but a chunk
  // whose output was lost or cut short after its sorvek exited 0 is not
  // done: its successes leave the log, so that this run searches it again.
  std::set<std::uint64_t> not_done;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    if (!states[j].done) not_done.insert(j + 1);
  }
  const std::string kept = without_successes(logged, not_done);
  if (kept != logged && !write_file_atomically(job_log, kept)) {
    std::fprintf(stderr, "%s: cannot write `%s'.\n", program, job_log.c_str());
    return 1;
  }
  std::printf("Searching k*2^%u+1, %lu <= k <= %lu in %zu %s, work folder %s.\n", range.n,
              range.k0, range.k1, chunks.size(), chunks.size() == 1 ? "chunk" : "chunks",
              folder.c_str());
  if (done_before > 0) {
    std::printf("%zu of %zu chunks already searched.\n", done_before, chunks.size());
  }
  if (done_before < chunks.size()) run_parallel(folder, sorvek, range.n, argc - 4, argv + 4);

  const auto jobs = read_job_log(read_file(job_log));
  states = survey_chunks(folder, chunks, range.n, jobs);
  const bool all_recorded = harvest_factors_found_elsewhere(folder, chunks, states, jobs);

  search_counts sum{};
  std::size_t searched = 0;
  for (const chunk_state& state : states) {
    const chunk_output& out = state.output;
    if (!out.has_summary) continue;
    ++searched;
    sum.total += out.total;
    sum.sieve_survivors += out.total - out.removed_by_sieve;
    sum.prp_count += out.tested;
    for (const std::string& line : out.result_lines) std::fputs(line.c_str(), stdout);
  }
  print_summary(sum);

  const std::size_t failed = chunks.size() - count_done(states);
  if (failed > 0) {
    std::fprintf(stderr, "%s: %zu of %zu chunks failed or were not searched (%zu searched to "
                 "their end); see %s/joblog. The same command searches them again.\n",
                 program, failed, chunks.size(), searched, folder.c_str());
  }
  std::fflush(stdout);
  return failed == 0 && all_recorded ? 0 : 1;
}
