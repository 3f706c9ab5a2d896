// Runs the built sorvek binary with given arguments in a given directory and
// collects its standard output and exit status, so that tests see exactly
// what a user sees.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace sorvek::test_support {

struct program_result {
  std::string output;
  int exit_status = -1;  // -1 when the program did not exit normally
};

inline program_result run_program(const std::vector<std::string>& args,
                                  const std::string& directory = ".") {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (chdir(directory.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SORVEK_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(SORVEK_BINARY, argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  program_result result;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace sorvek::test_support
