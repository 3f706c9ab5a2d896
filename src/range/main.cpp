// sorvek-range k0 k1 n [parallel options]: searches [k0, k1] as chunks of
// whole sieve blocks, one sorvek per chunk, run by GNU parallel on all cores
// or wherever the options send them. The work folder in the current
// directory, named after the range, keeps the chunk list, parallel's job log
// and each chunk's output, so the same command run again goes on where the
// last one stopped. Each chunk's result lines are shown once it is
// harvested; at the end, when every chunk was searched to its end, the
// summary of the whole range, summed over the chunks.
#include "config.hpp"
#include "driver/command_line.hpp"
#include "driver/search_summary.hpp"
#include "driver/start_up_lines.hpp"
#include "driver/unsigned_number.hpp"
#include "driver/version.hpp"
#include "range/job_slots.hpp"
#include "range/parallel_runner.hpp"
#include "range/range_output.hpp"
#include "range/run_watch.hpp"
#include "range/work_folder.hpp"
#include "verify/shown_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace sorvek;
using namespace sorvek::range;

// Above this many chunks the chunk list and the outputs (three files per
// chunk) get unwieldy; a range that large is better searched in parts, or
// with larger chunks.
constexpr std::uint64_t max_chunks = std::uint64_t{1} << 20;

const char* const program = "sorvek-range";
const char* const usage_line = "Usage: sorvek-range k0 k1 n [parallel options]";

// Bytes of a line of parallel's refusal shown: its own lines are shorter,
// and a line longer echoes an option that would flood the terminal.
constexpr std::size_t parallel_message_line_bytes = 200;

std::string help_text() {
  return std::string(usage_line) + "\n"
         "Searches for k*2^n+1, k0<=k<=k1, dividing a^2^m+b^2^m, 1<=b<a<=12, m<n,\n"
         "with one sorvek per chunk of the range, run by GNU parallel: one job per\n"
         "CPU thread unless the parallel options say otherwise (-j jobs,\n"
         "-S machines).\n"
         + limits_line() + factors_file_line() +
         "The work folder sorvek-range-k0-k1-n in the current directory keeps the\n"
         "chunk list, parallel's job log and each chunk's output; the same command\n"
         "run again searches only the chunks not yet searched to their end.\n"
         "SORVEK_RANGE_CHUNK_BLOCKS: the largest chunk, in sieve blocks of " +
         std::to_string(block_k_span) + " k\n"
         "(1 to 2^44, default " + std::to_string(default_chunk_blocks) + ").\n";
}

// Blocks per chunk at most, from the environment; 0 when the value is not a
// whole number from 1 to 2^44 (a chunk span, 2^19 k per block, is then at
// most 2^63).
std::uint64_t chunk_blocks_from_environment() {
  const char* text = std::getenv("SORVEK_RANGE_CHUNK_BLOCKS");
  if (text == nullptr) return default_chunk_blocks;
  std::uint64_t blocks = 0;
  if (read_unsigned(text, number_syntax::decimal, blocks) != number_reading::ok) return 0;
  return blocks <= (std::uint64_t{1} << 44) ? blocks : 0;
}

// The sorvek installed or built beside this program.
std::string sorvek_beside_this_program() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string self(path, static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + "sorvek";
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A standard stream closed at start-up would hand its number to the first
// file opened, and what is meant for the stream would land in that file:
// each closed one is held by /dev/null. A closed standard output is a
// failure to write it, reported at the end.
void hold_closed_standard_streams(range_output& output) {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
    if (fd == STDOUT_FILENO) output.fail(EBADF);
  }
}

// The exit status of a run whose own verdict is status: 1 as well when
// standard output could not be written, with the reason on standard error.
int finish(range_output& output, int status) {
  output.clear_status();
  output.flush();
  if (!output.failed()) return status;
  std::fprintf(stderr, "%s: could not write standard output: %s\n", program,
               std::strerror(output.error()));
  return 1;
}

// The chunk list of a new run, written into a new work folder; false, with
// the reason on standard error and no folder left behind, when the range
// cannot be planned or the list cannot be written.
bool plan_new_run(const search_range& range, const std::string& folder,
                  std::uint64_t max_blocks, const std::vector<std::string>& options) {
  const std::uint64_t range_blocks = count_chunks(range.k0, range.k1, block_k_span);
  const long threads = sysconf(_SC_NPROCESSORS_ONLN);
  const std::uint64_t jobs =
      estimate_job_slots(options, threads > 0 ? static_cast<std::uint64_t>(threads) : 1);
  const std::uint64_t span = chunk_blocks_for(range_blocks, jobs, max_blocks) * block_k_span;
  const std::uint64_t count = count_chunks(range.k0, range.k1, span);
  if (count > max_chunks) {
    std::fprintf(stderr, "%s: the range makes %llu chunks, more than %llu; search it in parts "
                 "or in larger chunks (SORVEK_RANGE_CHUNK_BLOCKS).\n", program,
                 static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(max_chunks));
    return false;
  }
  const bool made = mkdir(folder.c_str(), 0755) == 0;
  if (!made && errno != EEXIST) {
    std::fprintf(stderr, "%s: cannot make the work folder `%s': %s\n", program, folder.c_str(),
                 std::strerror(errno));
    return false;
  }
  const std::string chunk_list = folder + "/chunks";
  if (!write_file_atomically(chunk_list, chunk_list_text(plan_chunks(range.k0, range.k1, span)))) {
    std::fprintf(stderr, "%s: cannot write `%s'.\n", program, chunk_list.c_str());
    std::remove((chunk_list + ".tmp").c_str());
    if (made) rmdir(folder.c_str());
    return false;
  }
  return true;
}

}  // namespace

// What main does; an allocation that fails throws std::bad_alloc.
static int run(int argc, char** argv) {
  // As in sorvek: past a file size limit the lines added to factors.txt and
  // the work folder's lists fail with EFBIG, which is reported, instead of
  // the run being killed between the two.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader of standard output that goes away must not end the run:
  // factors.txt is the record, and the failed output is reported at the end.
  std::signal(SIGPIPE, SIG_IGN);
  range_output output(isatty(STDOUT_FILENO) == 1);
  hold_closed_standard_streams(output);

  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    output.write(help_text());
    return finish(output, 0);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    output.write(std::string(program) + " " + version + "\n");
    return finish(output, 0);
  }
  // The range is judged exactly as sorvek judges it; what follows it goes
  // to parallel.
  const judged_command_line judged = judge_command_line(std::min(argc, 4), argv);
  if (judged.verdict != command_line_verdict::accepted) {
    print_rejection(judged, usage_line);
    return finish(output, 1);
  }
  const search_range& range = judged.range;
  const std::vector<std::string> options(argv + 4, argv + argc);
  const std::uint64_t max_blocks = chunk_blocks_from_environment();
  if (max_blocks == 0) {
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
  // Options parallel refuses would fail every chunk; they are found before
  // any chunk runs, with parallel's own words.
  const option_check checked = check_parallel_options(options);
  if (!checked.accepted) {
    std::fputs(verify::shown_message(checked.message, parallel_message_line_bytes).c_str(),
               stderr);
    std::fprintf(stderr, "%s: parallel does not take the options after n; nothing was "
                 "searched.\n", program);
    return 1;
  }

  const std::string folder = work_folder_name(range);
  const std::string chunk_list = folder + "/chunks";
  // An existing list is the plan of the run being resumed: its chunks are
  // kept even when the chunk size or the job count has changed since.
  if (!exists(chunk_list) && !plan_new_run(range, folder, max_blocks, options)) return 1;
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
  output.write(searching_text(range) + " in " + std::to_string(chunks.size()) +
               (chunks.size() == 1 ? " chunk" : " chunks") + ", work folder " + folder + ".\n");
  if (done_before > 0) {
    output.write(std::to_string(done_before) + " of " + std::to_string(chunks.size()) +
                 " chunks already searched.\n");
  }
  run_watch watch(folder, chunks, range.n, states, kept.size(), output);
  watch.show_done_before();
  if (done_before < chunks.size()) {
    run_parallel(folder, sorvek, range.n, options, [&watch](bool ended) { watch.look(ended); });
  }

  states = survey_chunks(folder, chunks, range.n, read_job_log(read_file(job_log)));
  const std::size_t failed = chunks.size() - count_done(states);
  output.clear_status();
  if (failed == 0) {
    search_counts sum{};
    for (const chunk_state& state : states) sum += state.output.counts();
    print_summary(sum);
  } else {
    const auto searched = static_cast<std::size_t>(std::count_if(
        states.begin(), states.end(), [](const chunk_state& s) { return s.output.has_summary; }));
    std::fprintf(stderr, "%s: %zu of %zu chunks failed or were not searched (%zu searched to "
                 "their end); see %s/joblog. The same command searches them again.\n",
                 program, failed, chunks.size(), searched, folder.c_str());
  }
  return finish(output, failed == 0 && watch.all_recorded() ? 0 : 1);
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Under a memory limit: one line, never an abort.
    std::fflush(stdout);
    std::fputs("sorvek-range: not enough memory\n", stderr);
    return 1;
  }
}
