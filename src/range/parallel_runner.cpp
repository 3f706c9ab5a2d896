// The child processes of the range runner. Each is started with fork and
// exec, never through a shell, so that no option is split or expanded on
// the way; SIGPIPE, which the runner ignores, is restored in each child.
#include "range/parallel_runner.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace sorvek::range {

namespace {

// text in single quotes for the shell that runs each job.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Starts parallel with args; when error_pipe is given, with its standard
// input and output on /dev/null and its standard error to that pipe. -1
// when fork fails.
pid_t start_parallel(std::vector<std::string> args, const int* error_pipe) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::signal(SIGPIPE, SIG_DFL);
  if (error_pipe != nullptr) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) dup2(null, STDIN_FILENO);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    dup2(error_pipe[1], STDERR_FILENO);
    close(error_pipe[0]);
    close(error_pipe[1]);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp("parallel", argv.data());
  std::fprintf(stderr, "sorvek-range: cannot run parallel: %s\n", std::strerror(errno));
  _exit(127);
}

volatile std::sig_atomic_t parallel_pid = 0;

// SIGTERM and SIGHUP reach this program alone when they come from kill or
// a closed session; parallel must hear them too, so that it stops starting
// chunks and lets the running ones end.
void forward_signal(int sig) {
  if (parallel_pid > 0) kill(static_cast<pid_t>(parallel_pid), sig);
}

// Installed without SA_RESTART, so that parallel's exit cuts the wait
// between two looks at the folder short.
void wake_on_child(int) {}

}  // namespace

bool gnu_parallel_installed() {
  FILE* version = popen("parallel --version 2>/dev/null", "r");
  if (version == nullptr) return false;
  char line[200] = "";
  const bool read = std::fgets(line, sizeof line, version) != nullptr;
  pclose(version);
  return read && std::strncmp(line, "GNU parallel", 12) == 0;
}

option_check check_parallel_options(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"parallel"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--dry-run", "true", ":::", "1"});
  int error_pipe[2];
  if (pipe(error_pipe) != 0) return {false, std::strerror(errno)};
  const pid_t pid = start_parallel(args, error_pipe);
  close(error_pipe[1]);
  std::string message;
  char buffer[4096];
  for (ssize_t got; (got = read(error_pipe[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) message.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  close(error_pipe[0]);
  if (pid < 0) return {false, std::strerror(errno)};
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, message};
}

void run_parallel(const std::string& folder, const std::string& sorvek, std::uint32_t n,
                  const std::vector<std::string>& options, const std::function<void(bool)>& watch) {
  std::vector<std::string> args = {"parallel",
                                   "--joblog", folder + "/joblog",
                                   "--resume-failed",
                                   "--colsep", " ",
                                   "--results", folder + "/{1}-{2}.out"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(shell_quoted(sorvek) + " {1} {2} " + std::to_string(n));
  args.push_back("::::");
  args.push_back(folder + "/chunks");

  struct sigaction on_child = {};
  on_child.sa_handler = wake_on_child;
  sigemptyset(&on_child.sa_mask);
  struct sigaction before = {};
  sigaction(SIGCHLD, &on_child, &before);
  const pid_t pid = start_parallel(args, nullptr);
  if (pid < 0) {
    sigaction(SIGCHLD, &before, nullptr);
    return;
  }
  parallel_pid = pid;
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, forward_signal);
  std::signal(SIGHUP, forward_signal);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
    watch(false);
    const timespec second = {1, 0};
    nanosleep(&second, nullptr);
  }
  parallel_pid = 0;
  sigaction(SIGCHLD, &before, nullptr);
  watch(true);
}

}  // namespace sorvek::range
