// The options go first and the runner's own after them, so that parallel
// takes the runner's job log, output files and column split whatever the
// options say. The job log comes back through a pipe: parallel never reads
// a log, so no line of an earlier run can stop it, and a runner that dies
// takes parallel's log with it, which stops parallel at the next job's end.
#include "range/parallel_runner.hpp"

#include "range/child_process.hpp"
#include "range/work_folder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <string_view>

namespace sorvek::range {

namespace {

const char* const nothing_searched = "; nothing was searched.\n";

// text in single quotes for the shell that runs each job.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool read_number(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The option that a word gives inputs or a command with, as the message
// names it; null for any other word. Long options may be cut short, and -a
// may carry its file.
const char* input_option(std::string_view word) {
  for (const char* separator : {":::", ":::+", "::::", "::::+"}) {
    if (word == separator) return separator;
  }
  if (word.starts_with("--arg")) return "--arg-file, --arg-sep";
  if (word.starts_with("-a")) return "-a";
  return nullptr;
}

// The sum of the "Max jobs to run" column of the table that --progress
// prints on standard error; 0 when there is none.
std::uint64_t job_slots_in(std::string_view errors) {
  std::size_t at = errors.find("Computers / CPU cores / Max jobs to run\n");
  if (at == errors.npos) return 0;
  std::uint64_t slots = 0;
  for (at = errors.find('\n', at) + 1; at < errors.size();) {
    const std::size_t end = std::min(errors.find('\n', at), errors.size());
    const std::string_view line = errors.substr(at, end - at);
    std::uint64_t jobs = 0;
    if (line.find(" / ") == line.npos || !read_number(line.substr(line.rfind(" / ") + 3), jobs)) {
      break;
    }
    slots += jobs;
    at = end + 1;
  }
  return slots;
}

// Reads what the pipe holds into text; false at its end or on an error.
bool read_some(int fd, std::string& text) {
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  return got > 0 || (got < 0 && errno == EINTR);
}

// The complete lines of pending, taken out of it, each numbered by its
// chunk; the header and lines of another form are dropped.
std::string take_chunk_lines(std::string& pending, const std::vector<std::size_t>& todo) {
  std::string lines;
  std::size_t at = 0;
  for (std::size_t end; (end = pending.find('\n', at)) != pending.npos; at = end + 1) {
    const std::string_view line = std::string_view(pending).substr(at, end + 1 - at);
    const std::size_t tab = line.find('\t');
    std::uint64_t seq = 0;
    if (tab != line.npos && read_number(line.substr(0, tab), seq) && seq >= 1 &&
        seq <= todo.size()) {
      lines += std::to_string(todo[seq - 1] + 1);
      lines += line.substr(tab);
    }
  }
  pending.erase(0, at);
  return lines;
}

volatile std::sig_atomic_t parallel_pid = 0;

// SIGTERM and SIGHUP reach this program alone when they come from kill or
// a closed session; parallel must hear them too, so that it stops starting
// chunks and lets the running ones end.
void forward_signal(int sig) {
  if (parallel_pid > 0) kill(static_cast<pid_t>(parallel_pid), sig);
}

}  // namespace

bool gnu_parallel_installed() {
  return run_to_end({"parallel", "--version"}).output.starts_with("GNU parallel");
}

option_check check_parallel_options(const std::vector<std::string>& options) {
  for (const std::string& word : options) {
    if (const char* option = input_option(word)) {
      return {false, std::string("sorvek-range: the options after n may not give parallel inputs "
                                 "or commands (") + option + ")" + nothing_searched, 0};
    }
  }
  // --dry-run before the options: a word among them that parallel takes
  // for a command still only prints.
  std::vector<std::string> args = {"parallel", "--dry-run"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--progress", "--colsep", " ", "true", "{1}", "{2}", ":::", "1 3", "5 7"});
  const finished_program dry = run_to_end(args);
  if (dry.status != 0) {
    return {false, dry.errors + "sorvek-range: parallel does not take the options after n" +
                       nothing_searched, 0};
  }
  std::vector<std::string_view> commands;
  for (std::size_t at = 0, end; (end = dry.output.find('\n', at)) != dry.output.npos; at = end + 1) {
    commands.push_back(std::string_view(dry.output).substr(at, end - at));
  }
  std::sort(commands.begin(), commands.end());  // --shuf changes only the order
  if (commands != std::vector<std::string_view>{"true 1 3", "true 5 7"}) {
    return {false, std::string("sorvek-range: with the options after n parallel would not run "
                               "one sorvek per chunk") + nothing_searched, 0};
  }
  // Without the table (--bar hides it), one job per thread here, as
  // parallel runs by default.
  const std::uint64_t slots = job_slots_in(dry.errors);
  const long threads = sysconf(_SC_NPROCESSORS_ONLN);
  return {true, {}, slots > 0 ? slots : static_cast<std::uint64_t>(std::max(threads, 1L))};
}

void run_parallel(const std::string& folder, const std::string& sorvek, std::uint32_t n,
                  const std::vector<chunk>& chunks, const std::vector<std::size_t>& todo,
                  const std::vector<std::string>& options,
                  const std::function<void(const std::string&, bool)>& watch) {
  std::vector<chunk> input;
  for (const std::size_t j : todo) input.push_back(chunks[j]);
  const std::string input_list = folder + "/todo";
  int log[2];
  if (!write_file_atomically(input_list, chunk_list_text(input)) || pipe2(log, O_CLOEXEC) != 0) {
    return;
  }
  fcntl(log[1], F_SETFD, 0);  // the write end is parallel's, by its number
  std::vector<std::string> args = {"parallel"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--joblog", "/dev/fd/" + std::to_string(log[1]), "--colsep", " ",
                           "--results", folder + "/{1}-{2}.out",
                           shell_quoted(sorvek) + " {1} {2} " + std::to_string(n), "::::",
                           input_list});
  const pid_t pid = start_program(args);
  close(log[1]);
  if (pid < 0) {
    close(log[0]);
    return;
  }
  parallel_pid = pid;
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, forward_signal);
  std::signal(SIGHUP, forward_signal);
  std::string pending;
  for (bool ended = false; !ended;) {
    pollfd p = {log[0], POLLIN, 0};
    const bool log_closed = poll(&p, 1, 1000) > 0 && !read_some(log[0], pending);
    int status = 0;
    const pid_t exited = waitpid(pid, &status, log_closed ? 0 : WNOHANG);
    ended = exited == pid || (exited < 0 && errno != EINTR);
    if (ended) {
      // What is left in the pipe; a chunk parallel left running may hold
      // its write end, so nothing waits for its end.
      fcntl(log[0], F_SETFL, O_NONBLOCK);
      while (read_some(log[0], pending)) {
      }
    }
    watch(take_chunk_lines(pending, todo), ended);
  }
  close(log[0]);
  parallel_pid = 0;
}

}  // namespace sorvek::range
