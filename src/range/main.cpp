// sorvek-range k0 k1 n [parallel options]: searches [k0, k1] as chunks of
// whole sieve blocks, one sorvek per chunk (sorvek-any's for a range
// outside sorvek's limits), run by GNU parallel on all cores or wherever
// the options send them. The work folder in the current
// directory, named after the range, keeps the chunk list, the job log and
// each chunk's output, so the same command run again goes on where the last
// one stopped. Each chunk's result lines are shown once it is harvested; at
// the end, when every chunk was searched to its end, the summary of the
// whole range, summed over the chunks.
#include "config.hpp"
#include "driver/command_line.hpp"
#include "driver/search_limits.hpp"
#include "driver/search_summary.hpp"
#include "driver/start_up_lines.hpp"
#include "driver/unsigned_number.hpp"
#include "driver/version.hpp"
#include "range/child_process.hpp"
#include "range/chunk_legs.hpp"
#include "range/chunk_program.hpp"
#include "range/parallel_runner.hpp"
#include "range/range_output.hpp"
#include "range/remote_chunk.hpp"
#include "range/run_watch.hpp"
#include "range/search_record.hpp"
#include "range/slurm_runner.hpp"
#include "range/stop_report.hpp"
#include "range/work_folder.hpp"
#include "verify/shown_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

// Bytes shown of a line that another program wrote (a failed chunk's
// standard error, parallel's refusal of an option): their own lines are
// shorter, and a longer one echoes an argument that would flood the
// terminal.
constexpr std::size_t shown_line_bytes = 200;

const char* const program = "sorvek-range";
const char* const usage_line = "Usage: sorvek-range k0 k1 n [parallel options]";

std::string help_text() {
  return std::string(usage_line) + "\n"
         "Searches for k*2^n+1, k0<=k<=k1, dividing a^2^m+b^2^m, 1<=b<a<=12, m<n,\n"
         "with one sorvek per chunk of the range, run by GNU parallel: one job per\n"
         "CPU thread unless the parallel options say otherwise (-j jobs,\n"
         "-S machines).\n"
         + limits_line(any_limits) +
         "Chunks run sorvek where 2^" + std::to_string(sorvek_limits.low_bits) +
         " < k0*2^n+1 <= k1*2^n+1 < 2^" + std::to_string(sorvek_limits.high_bits) +
         ", and\n"
         "sorvek-any elsewhere.\n"
         + factors_file_line() +
         "The work folder sorvek-range-k0-k1-n in the current directory keeps the\n"
         "chunk list, parallel's job log and each chunk's output; the same command\n"
         "run again searches only the chunks not yet searched to their end.\n"
         "sorvek-range k0 k1 n --slurm [-j N] [--no-wait] [-- sbatch options]\n"
         "submits them to Slurm as one job array instead, at most N at once, and\n"
         "waits for it unless --no-wait is given.\n"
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

// The program named name installed or built beside this one.
std::string program_beside_this_one(const char* name) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string self(path, static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + name;
}

// The program that searches the chunks of a range: sorvek within its
// limits, and sorvek-any for the rest of sorvek-any's. Both print the same
// lines after the first and keep the same checkpoint, so the engines treat
// them alike.
chunk_program chunk_program_for(bool within_sorvek_limits) {
  const char* name = within_sorvek_limits ? "sorvek" : "sorvek-any";
  return {program_beside_this_one(name), name};
}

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

// What every chunk needs of this machine: GNU parallel, and a chunk program
// that takes SORVEK_PATH when it is set. The program judges it itself, on
// the empty range of an even k0 = k1, which writes no file. False, with the
// reason on standard error, when something is missing.
bool chunks_can_run(const chunk_program& searcher) {
  const std::string& sorvek = searcher.path;
  if (!gnu_parallel_installed()) {
    std::fprintf(stderr, "%s: GNU parallel was not found on the PATH (the `parallel' of "
                 "moreutils is another program). Install it with: apt-get install parallel\n",
                 program);
    return false;
  }
  if (access(sorvek.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s: cannot find the program `%s'.\n", program, sorvek.c_str());
    return false;
  }
  if (std::getenv("SORVEK_PATH") == nullptr) return true;
  const finished_program judged = run_to_end({sorvek, "10", "10", "700"});
  if (judged.status == 0) return true;
  std::fprintf(stderr, "%s%s: %s refuses this SORVEK_PATH; nothing was searched.\n",
               judged.errors.c_str(), program, searcher.name.c_str());
  return false;
}

// Makes the work folder if it is new, takes its lock and writes the chunk
// list of a new run; false, with the reason on standard error, when the
// range cannot be planned, the folder is in use or the list cannot be
// written. A refusal leaves no folder it made behind.
bool open_work_folder(const search_range& range, const std::string& folder,
                      std::uint64_t max_blocks, std::uint64_t job_slots) {
  const std::string chunk_list = folder + "/chunks";
  const std::uint64_t range_blocks = count_chunks(range.k0, range.k1, block_k_span);
  const std::vector<chunk_run> runs = plan_chunk_runs(range_blocks, job_slots, max_blocks);
  const std::uint64_t count = count_chunks(runs);
  if (access(chunk_list.c_str(), F_OK) != 0 && count > max_chunks) {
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
  if (!lock_work_folder(folder)) {
    std::fprintf(stderr, "%s: the work folder `%s' is in use by another %s; nothing was "
                 "searched.\n", program, folder.c_str(), program);
    return false;
  }
  // An existing list is the plan of the run being resumed: its chunks are
  // kept even when the chunk size or the job count has changed since.
  if (access(chunk_list.c_str(), F_OK) == 0) return true;
  if (!write_file_atomically(chunk_list, chunk_list_text(plan_chunks(range.k0, range.k1, runs)))) {
    std::fprintf(stderr, "%s: cannot write `%s'.\n", program, chunk_list.c_str());
    std::remove((chunk_list + ".tmp").c_str());
    if (made) rmdir(folder.c_str());
    return false;
  }
  return true;
}

// The first line a failed chunk wrote on standard error, and where it ran,
// for the first chunk whose last attempt failed; empty when none did.
std::string first_failure(const std::string& folder, const std::vector<chunk>& chunks,
                          const std::map<std::uint64_t, job_attempt>& jobs,
                          const chunk_program& sorvek) {
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    const auto job = jobs.find(j + 1);
    if (job == jobs.end() || succeeded(job->second)) continue;
    // What a remote shell wrote is shown escaped, as sorvek-verify shows a
    // line, and cut short: no byte of it reaches the terminal raw.
    const std::string errors = read_file(output_file(folder, chunks[j]) + ".err");
    const std::string first_line = errors.substr(0, errors.find('\n'));
    const std::string said = verify::shown_text(first_line.substr(0, shown_line_bytes)) +
                             (first_line.size() > shown_line_bytes
                                  ? " ... (" + std::to_string(first_line.size()) + " bytes)"
                                  : "");
    const std::string host = job->second.host == ":" ? "this machine" : job->second.host;
    const std::string library = missing_library(first_line);
    const std::string failed = std::string(program) + ": chunk " +
                               std::to_string(chunks[j].first) + "-" +
                               std::to_string(chunks[j].last) + " failed on " + host + ": ";
    if (!library.empty()) {
      return failed + sorvek.name + " cannot start there without the library " +
             verify::shown_text(library.substr(0, shown_line_bytes)) +
             "; a host needs the GMP and primesieve libraries installed.\n";
    }
    return failed +
           (said.empty() ? "exit status " + std::to_string(job->second.exit_value) +
                               ", signal " + std::to_string(job->second.signal)
                         : said) + "\n";
  }
  return {};
}

// The summary of the range and its record in searched.txt when every chunk
// is done, else which chunks are not and why the first failed one failed.
bool report(const search_range& range, const std::string& folder,
            const std::vector<chunk>& chunks, const chunk_program& sorvek) {
  const auto jobs = read_job_log(read_file(folder + "/joblog"));
  const std::vector<chunk_state> states = survey_chunks(folder, chunks, range.n, jobs);
  const auto failed = static_cast<std::size_t>(
      std::count_if(states.begin(), states.end(), [](const chunk_state& s) { return !s.done; }));
  if (failed == 0) {
    search_counts sum{};
    for (const chunk_state& state : states) sum += state.output.counts();
    print_summary(sum);
    return record_search(folder, search_record_line(range, states, jobs));
  }
  const auto searched = static_cast<std::size_t>(std::count_if(
      states.begin(), states.end(), [](const chunk_state& s) { return s.output.has_summary; }));
  std::fprintf(stderr, "%s: %zu of %zu chunks failed or were not searched (%zu searched to "
               "their end); see %s/joblog. The same command searches them again.\n%s",
               program, failed, chunks.size(), searched, folder.c_str(),
               first_failure(folder, chunks, jobs, sorvek).c_str());
  return false;
}

// Sets aside the output of each chunk to search again, so that a leg that
// resumes from the chunk's checkpoint adds to what the earlier legs found;
// false, with the reason on standard error, when one cannot be moved.
bool set_outputs_aside(const std::string& folder, const std::vector<chunk>& chunks,
                       const std::vector<std::size_t>& todo) {
  for (const std::size_t j : todo) {
    if (set_output_aside(folder, chunks[j])) continue;
    std::fprintf(stderr, "%s: cannot set aside `%s': %s\n", program,
                 output_file(folder, chunks[j]).c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// Searches the chunks not yet done and reports; the exit status. Chunks get
// checkpoints unless some may run on ssh hosts, away from the work folder.
int search(const search_range& range, const std::string& folder, const std::vector<chunk>& chunks,
           const chunk_program& sorvek, const std::vector<std::string>& options, bool ssh_hosts,
           range_output& output) {
  const std::string job_log = folder + "/joblog";
  const std::string logged = read_file(job_log);
  const std::vector<chunk_state> states =
      survey_chunks(folder, chunks, range.n, read_job_log(logged));
  std::vector<std::size_t> todo;
  std::set<std::uint64_t> not_done;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    if (states[j].done) continue;
    todo.push_back(j);
    not_done.insert(j + 1);
  }
  const std::string kept = logged.empty() ? job_log_header : without_successes(logged, not_done);
  if (kept != logged && !write_file_atomically(job_log, kept)) {
    std::fprintf(stderr, "%s: cannot write `%s'.\n", program, job_log.c_str());
    return 1;
  }
  output.write(searching_text(range) + " in " + std::to_string(chunks.size()) +
               (chunks.size() == 1 ? " chunk" : " chunks") + ", work folder " + folder + ".\n");
  if (todo.size() < chunks.size()) {
    output.write(std::to_string(chunks.size() - todo.size()) + " of " +
                 std::to_string(chunks.size()) + " chunks already searched.\n");
  }
  if (!set_outputs_aside(folder, chunks, todo)) return finish(output, 1);
  run_watch watch(folder, chunks, range.n, states, output);
  watch.show_done_before();
  int stopped_by = 0;
  if (!todo.empty()) {
    stopped_by = run_parallel(
        folder, sorvek, range.n, chunks, todo, options, ssh_hosts,
        [&watch](const std::string& lines, bool ended) { watch.look(lines, ended); });
  }
  output.clear_status();
  if (stopped_by != 0) {
    // As sorvek ends when a signal stopped it: 128 + the signal.
    output.flush();
    const auto jobs = read_job_log(read_file(folder + "/joblog"));
    std::fputs(stop_report(stopped_by, folder, chunks, range.n,
                           survey_chunks(folder, chunks, range.n, jobs)).c_str(), stderr);
    return finish(output, 128 + stopped_by);
  }
  const bool complete = report(range, folder, chunks, sorvek);
  return finish(output, complete && watch.all_recorded() ? 0 : 1);
}

// Seconds between the looks at the queue while the runner waits for its
// job array: squeue asks the controller, which a busy cluster asks users
// not to do more often.
constexpr int slurm_wait_seconds = 5;

// The Slurm engine: submits the chunks neither done nor queued or running
// as one job array, then, unless told not to wait, waits until no task of
// the folder is queued or running, harvests and reports as with parallel;
// the exit status.
int search_with_slurm(const search_range& range, const std::string& folder,
                      const std::vector<chunk>& chunks, const chunk_program& sorvek,
                      const slurm_options& options, range_output& output) {
  const std::string job_log = folder + "/joblog";
  if (read_file(job_log).empty() && !write_file_atomically(job_log, job_log_header)) {
    std::fprintf(stderr, "%s: cannot write `%s'.\n", program, job_log.c_str());
    return 1;
  }
  const std::string name = slurm_job_name(folder);
  std::string message;
  const auto queued = queued_chunks(name, message);
  if (!queued) {
    std::fprintf(stderr, "%ssorvek-range: squeue failed; nothing was submitted.\n",
                 verify::shown_message(message, shown_line_bytes).c_str());
    return 1;
  }
  const std::vector<chunk_state> states =
      survey_chunks(folder, chunks, range.n, read_job_log(read_file(job_log)));
  std::vector<std::uint64_t> todo;
  std::size_t done = 0;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    if (states[j].done) ++done;
    else if (queued->count(j + 1) == 0) todo.push_back(j + 1);
  }
  output.write(searching_text(range) + " in " + std::to_string(chunks.size()) +
               (chunks.size() == 1 ? " chunk" : " chunks") + ", work folder " + folder + ".\n");
  if (done > 0) {
    output.write(std::to_string(done) + " of " + std::to_string(chunks.size()) +
                 " chunks already searched.\n");
  }
  if (!queued->empty()) {
    output.write(std::to_string(queued->size()) + " chunks already queued or running as " +
                 name + ".\n");
  }
  if (!todo.empty()) {
    const std::string script = folder + "/slurm-task.sh";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr ||
        !write_file_atomically(script, task_script(cwd, folder, sorvek, range.n)) ||
        chmod(script.c_str(), 0755) != 0) {
      std::fprintf(stderr, "%s: cannot write `%s'.\n", program, script.c_str());
      return 1;
    }
    const auto job = submit_array(folder, script, todo, options, message);
    if (!job) {
      std::fprintf(stderr, "%ssorvek-range: sbatch refused the job array; nothing was "
                   "submitted.\n", verify::shown_message(message, shown_line_bytes).c_str());
      return 1;
    }
    output.write("Submitted job array " + *job + " of " + std::to_string(todo.size()) +
                 (todo.size() == 1 ? " chunk" : " chunks") + " as " + name + ".\n");
  }
  if (!options.wait && (!todo.empty() || !queued->empty())) return finish(output, 0);
  for (auto left = queued_chunks(name, message); left && !left->empty();
       left = queued_chunks(name, message)) {
    output.show_status("Chunks: " + std::to_string(left->size()) + " queued or running");
    std::this_thread::sleep_for(std::chrono::seconds(slurm_wait_seconds));
  }
  output.clear_status();
  const std::vector<chunk_state> ended =
      survey_chunks(folder, chunks, range.n, read_job_log(read_file(job_log)));
  run_watch watch(folder, chunks, range.n, ended, output);
  watch.show_done_before();
  output.clear_status();
  const bool complete = report(range, folder, chunks, sorvek);
  return finish(output, complete && watch.all_recorded() ? 0 : 1);
}

}  // namespace

// The command line's --slurm part judged, the work folder opened and the
// Slurm engine run; the exit status.
static int run_slurm(const search_range& range, const std::vector<std::string>& words,
                     std::uint64_t max_blocks, const chunk_program& sorvek,
                     range_output& output) {
  std::string message;
  const auto options = read_slurm_options(words, message);
  if (!options) {
    std::fprintf(stderr, "%s: %s; nothing was submitted.\n", program, message.c_str());
    return 1;
  }
  if (!slurm_installed()) {
    std::fprintf(stderr, "%s: sbatch and squeue were not found on the PATH; --slurm needs "
                 "Slurm's clients (apt-get install slurm-client).\n", program);
    return 1;
  }
  if (access(sorvek.path.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s: cannot find the program `%s'.\n", program, sorvek.path.c_str());
    return 1;
  }
  const std::string folder = work_folder_name(range);
  if (!open_work_folder(range, folder, max_blocks, std::max<std::uint64_t>(options->jobs, 1))) {
    return 1;
  }
  const std::vector<chunk> chunks = read_chunk_list(read_file(folder + "/chunks"));
  if (!is_chunk_plan(chunks, range.k0, range.k1)) {
    std::fprintf(stderr, "%s: `%s/chunks' does not list the chunks of this range; remove the "
                 "folder to start again.\n", program, folder.c_str());
    return 1;
  }
  return search_with_slurm(range, folder, chunks, sorvek, *options, output);
}

// What main does; an allocation that fails throws std::bad_alloc.
static int run(int argc, char** argv) {
  // As in sorvek: past a file size limit the lines added to factors.txt and
  // the work folder's lists fail with EFBIG, which is reported, instead of
  // the run being killed between the two.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader of standard output that goes away must not end the run:
  // factors.txt is the record, and the failed output is reported at the end.
  std::signal(SIGPIPE, SIG_IGN);
  // A checkpoint is one search's: chunks that inherited the user's
  // SORVEK_CHECKPOINT would share one file and refuse each other's. Each
  // chunk gets its own in the work folder.
  unsetenv("SORVEK_CHECKPOINT");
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
  // The range is judged exactly as sorvek judges it, and one that sorvek
  // refuses as sorvek-any judges it, whose limits hold sorvek's and whose
  // words the refusal has; what follows the range goes to parallel.
  const judged_command_line in_sorvek_limits = judge_command_line(std::min(argc, 4), argv);
  const bool sorvek_takes_it = in_sorvek_limits.verdict == command_line_verdict::accepted;
  const judged_command_line judged =
      sorvek_takes_it ? in_sorvek_limits : judge_command_line(std::min(argc, 4), argv, any_limits);
  if (judged.verdict != command_line_verdict::accepted) {
    print_rejection(judged, usage_line, any_limits);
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
  const chunk_program sorvek = chunk_program_for(sorvek_takes_it);
  if (!options.empty() && options[0] == "--slurm") return run_slurm(range, options, max_blocks,
                                                                   sorvek, output);
  if (!chunks_can_run(sorvek)) return 1;
  // Options parallel refuses would fail every chunk; they are found before
  // any chunk runs, with parallel's own words.
  const option_check checked = check_parallel_options(options);
  if (!checked.accepted) {
    std::fputs(verify::shown_message(checked.message, shown_line_bytes).c_str(), stderr);
    return 1;
  }
  const std::string folder = work_folder_name(range);
  if (!open_work_folder(range, folder, max_blocks, checked.job_slots)) return 1;
  const std::string chunk_list = folder + "/chunks";
  const std::vector<chunk> chunks = read_chunk_list(read_file(chunk_list));
  if (!is_chunk_plan(chunks, range.k0, range.k1)) {
    std::fprintf(stderr, "%s: `%s' does not list the chunks of this range; remove the folder "
                 "to start again.\n", program, chunk_list.c_str());
    return 1;
  }
  return search(range, folder, chunks, sorvek, options, checked.ssh_hosts, output);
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
