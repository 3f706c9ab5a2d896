// start_program, run_to_end: the child execs at once, so that nothing of the
// runner's state runs twice; a failed exec exits 127, as a shell does.
#include "range/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace sorvek::range {

namespace {

// out and err: the pipes for standard output and error, or null to keep
// the runner's.
pid_t start(std::vector<std::string> args, const int* out, const int* err) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::signal(SIGPIPE, SIG_DFL);
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, STDIN_FILENO);
  for (const auto& [fds, target] : {std::pair{out, STDOUT_FILENO}, std::pair{err, STDERR_FILENO}}) {
    if (fds == nullptr) continue;
    dup2(fds[1], target);
    close(fds[0]);
    close(fds[1]);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "sorvek-range: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

}  // namespace

pid_t start_program(const std::vector<std::string>& args) { return start(args, nullptr, nullptr); }

finished_program run_to_end(const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {-1, {}, std::strerror(errno)};
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {-1, {}, std::strerror(errno)};
  }
  const pid_t pid = start(args, out, err);
  close(out[1]);
  close(err[1]);
  finished_program ran = {-1, {}, {}};
  // Both pipes are drained together, so that a child filling one of them
  // never waits on the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&ran.output, &ran.errors};
  for (int open_pipes = 2; open_pipes > 0;) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) texts[i]->append(buffer, static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  if (pid < 0) return ran;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

}  // namespace sorvek::range
