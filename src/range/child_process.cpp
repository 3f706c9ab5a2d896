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

pid_t start_program(const std::vector<std::string>& args, int output_pipe, int error_pipe,
                    bool own_group) {
  std::fflush(stdout);
  const pid_t pid = fork();
  // In both processes, so that the group exists before either goes on.
  if (pid >= 0 && own_group) setpgid(pid == 0 ? 0 : pid, pid == 0 ? 0 : pid);
  if (pid != 0) return pid;
  std::signal(SIGPIPE, SIG_DFL);
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, STDIN_FILENO);
  if (output_pipe >= 0) dup2(output_pipe, STDOUT_FILENO);
  if (error_pipe >= 0) dup2(error_pipe, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "sorvek-range: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

finished_program run_to_end(const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  finished_program ran = {-1, {}, {}};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return ran;
  const pid_t pid = start_program(args, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  // Both pipes are drained together, so that a child filling one of them
  // never waits on the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&ran.output, &ran.errors};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      char buffer[4096];
      const ssize_t got = fds[i].revents == 0 ? 1 : read(fds[i].fd, buffer, sizeof buffer);
      if (fds[i].revents != 0 && got > 0) texts[i]->append(buffer, static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR)) {
        close(fds[i].fd);
        fds[i].fd = -1;  // poll skips it from now on
      }
    }
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.status = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

}  // namespace sorvek::range
