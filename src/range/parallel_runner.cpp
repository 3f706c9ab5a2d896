// The options go first and the runner's own after them, so that parallel
// takes the runner's job log, output files and column split whatever the
// options say. The job log comes back through a pipe: parallel never reads
// a log, so no line of an earlier run can stop it, and a runner that dies
// takes the pipe with it, which stops parallel when the next job ends.
#include "range/parallel_runner.hpp"

#include "config.hpp"
#include "range/child_process.hpp"
#include "range/chunk_stop.hpp"
#include "range/remote_chunk.hpp"
#include "range/work_folder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace sorvek::range {

namespace {

const std::string nothing_searched = "; nothing was searched.\n";

// The lines of text, without their newlines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != text.npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The option with which a word gives inputs or a command, as the message
// names it; null for any other word. Long options may be cut short, and -a
// may carry its file.
const char* input_option(std::string_view word) {
  for (const char* separator : {":::", ":::+", "::::", "::::+"}) {
    if (word == separator) return separator;
  }
  if (word.starts_with("--arg")) return "--arg-file, --arg-sep";
  return word.starts_with("-a") ? "-a" : nullptr;
}

struct machine_table {
  std::uint64_t job_slots;  // 0 when there is no table
  bool ssh_hosts;           // a machine other than this one, or no table
};

// The table of machines that --progress prints ("1:local / 16 / 16", a
// line per machine): the sum of its last column, "Max jobs to run", and
// whether a machine in it is not "local".
machine_table machines_in(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  auto line = std::find(lines.begin(), lines.end(), "Computers / CPU cores / Max jobs to run");
  machine_table table = {0, line == lines.end()};
  for (++line; line < lines.end() && line->find(" / ") != line->npos; ++line) {
    table.job_slots +=
        std::strtoull(std::string(line->substr(line->rfind(" / ") + 3)).c_str(), nullptr, 10);
    const std::size_t name = line->find(':') + 1;
    if (line->substr(name, line->find(" / ") - name) != "local") table.ssh_hosts = true;
  }
  return table;
}

// Reads what the pipe holds into text; false at its end or on an error.
bool read_some(int fd, std::string& text) {
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  return got > 0 || (got < 0 && errno == EINTR);
}

// Writes all of text to fd, as far as it can be written.
void write_text(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t put = write(fd, text.data() + at, text.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    at += static_cast<std::size_t>(put);
  }
}

// The complete lines of pending, taken out of it, each numbered by its
// chunk in place of parallel's job number; the header is dropped.
std::string take_chunk_lines(std::string& pending, const std::vector<std::size_t>& todo) {
  std::string lines;
  for (const std::string_view line : lines_of(pending)) {
    const std::size_t seq = std::strtoull(std::string(line.substr(0, line.find('\t'))).c_str(),
                                          nullptr, 10);
    if (seq < 1 || seq > todo.size() || line.find('\t') == line.npos) continue;
    lines += std::to_string(todo[seq - 1] + 1) + std::string(line.substr(line.find('\t'))) + "\n";
  }
  pending.erase(0, pending.rfind('\n') + 1);
  return lines;
}

}  // namespace

bool gnu_parallel_installed() {
  return run_to_end({"parallel", "--version"}).output.starts_with("GNU parallel");
}

option_check check_parallel_options(const std::vector<std::string>& options) {
  for (const std::string& word : options) {
    if (const char* option = input_option(word)) {
      return {false, std::string("sorvek-range: the options after n may not give parallel inputs "
                                 "or commands (") + option + ")" + nothing_searched, 0, false};
    }
  }
  // --dry-run before the options: a word among them that parallel would
  // take for a command still only prints.
  std::vector<std::string> args = {"parallel", "--dry-run"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--progress", "--colsep", " ", "true {1} {2}", ":::", "1 3", "5 7"});
  const finished_program dry = run_to_end(args);
  if (dry.status != 0) {
    return {false, dry.errors + "sorvek-range: parallel does not take the options after n" +
                       nothing_searched, 0, false};
  }
  std::vector<std::string_view> commands = lines_of(dry.output);
  std::sort(commands.begin(), commands.end());  // --shuf changes only the order
  if (commands != std::vector<std::string_view>{"true 1 3", "true 5 7"}) {
    return {false, "sorvek-range: with the options after n parallel would not run one sorvek "
                   "per chunk" + nothing_searched, 0, false};
  }
  // Without the table (--bar hides it), one job per thread this process
  // may run on, as parallel runs by default: under taskset or a cgroup's
  // CPU set that is fewer than the machine has.
  const machine_table machines = machines_in(dry.errors);
  const std::uint64_t slots = machines.job_slots;
  cpu_set_t allowed;
  const std::uint64_t threads =
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return {true, {}, slots > 0 ? slots : std::max<std::uint64_t>(threads, 1), machines.ssh_hosts};
}

int run_parallel(const std::string& folder, const chunk_program& sorvek, std::uint32_t n,
                 const std::vector<chunk>& chunks, const std::vector<std::size_t>& todo,
                 const std::vector<std::string>& options, bool ssh_hosts,
                 const std::function<void(const std::string&, bool)>& watch) {
  std::vector<chunk> input;
  for (const std::size_t j : todo) input.push_back(chunks[j]);
  const std::string input_list = folder + "/todo";
  int log[2];
  if (!write_file_atomically(input_list, chunk_list_text(input)) || pipe2(log, O_CLOEXEC) != 0) {
    return 0;
  }
  fcntl(log[1], F_SETFD, 0);  // parallel writes to it by its number
  std::vector<std::string> args = {"parallel"};
  args.insert(args.end(), options.begin(), options.end());
  const shipped_program shipped =
      plan_shipping(std::filesystem::absolute(folder).string(), sorvek.name);
  if (ssh_hosts && !place_shipped_copy(sorvek.path, shipped)) {
    std::fprintf(stderr, "sorvek-range: cannot copy %s to %s to ship it to the ssh hosts%s",
                 sorvek.name.c_str(), shipped.local_copy.c_str(), nothing_searched.c_str());
    close(log[0]);
    close(log[1]);
    return 0;
  }
  if (ssh_hosts) args.insert(args.end(), {"--basefile", shipped.basefile, "--cleanup"});
  // A chunk on this machine saves its state in the work folder, named by
  // its absolute path so that a --workdir cannot move it; env rather than
  // an assignment before the command, as it reads the same in every shell
  // parallel may run the command with.
  const std::string command =
      ssh_hosts ? chunk_command(sorvek.path, n, &shipped)
                : "env " +
                      quoted("SORVEK_CHECKPOINT=" +
                             std::filesystem::absolute(folder).string() + "/") +
                      "{1}-{2}.checkpoint " + chunk_command(sorvek.path, n, nullptr);
  // --termseq for a stop that reaches parallel itself (a session's whole
  // process tree signalled): each chunk here still gets the time to save.
  // Chunks on ssh hosts save nothing, and parallel's own sequence ends
  // their remote shells at once, so that they remove their folders.
  args.insert(args.end(), {"--joblog", "/dev/fd/" + std::to_string(log[1]), "--colsep", " ",
                           "--results", folder + "/{1}-{2}.out"});
  if (!ssh_hosts) {
    args.insert(args.end(),
                {"--termseq", "TERM," + std::to_string(chunk_stop_grace_ms) + ",KILL,25"});
  }
  args.insert(args.end(), {command, "::::", input_list});
  int errors[2] = {-1, -1};
  if (pipe2(errors, O_CLOEXEC) != 0) errors[1] = STDERR_FILENO;
  chunk_stop stop;
  const pid_t pid = start_program(args, -1, errors[1], true);
  stop.watch(pid, !ssh_hosts);
  close(log[1]);
  if (errors[0] >= 0) close(errors[1]);
  std::string pending;
  for (bool ended = pid < 0; !ended;) {
    pollfd p[2] = {{log[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    // Quicker while stopping: a chunk parallel started just before it
    // heard the stop is stopped too.
    const int ready = poll(p, errors[0] >= 0 ? 2 : 1, stop.signal() != 0 ? 50 : 1000);
    const bool log_closed = ready > 0 && p[0].revents != 0 && !read_some(log[0], pending);
    // parallel's messages are passed on until the stop, after which it
    // says only that it starts no more jobs and waits for the running ones.
    std::string said;
    if (ready > 0 && p[1].revents != 0 && !read_some(errors[0], said)) {
      close(errors[0]);
      errors[0] = -1;
    }
    if (stop.signal() == 0 && !said.empty()) write_text(STDERR_FILENO, said);
    stop.act();
    const pid_t exited = waitpid(pid, nullptr, log_closed ? 0 : WNOHANG);
    ended = exited == pid || (exited < 0 && errno != EINTR);
    // What is left in the pipe: a chunk parallel left running may hold its
    // write end, so nothing waits for its end.
    if (ended) fcntl(log[0], F_SETFL, O_NONBLOCK);
    while (ended && read_some(log[0], pending)) {
    }
    watch(take_chunk_lines(pending, todo), ended);
  }
  close(log[0]);
  if (errors[0] >= 0) close(errors[0]);
  if (ssh_hosts) remove_shipped_copy(shipped);
  return stop.signal();
}

}  // namespace sorvek::range
