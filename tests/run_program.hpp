// Runs a built program (sorvek unless another is named) with given
// arguments in a given directory and collects its standard output, standard
// error and exit status, so that tests see exactly what a user sees.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// A cross build names the emulator that runs its programs here (qemu-user
// and its options, the words separated by '|'): the kernel may have no
// binfmt_misc entry to run them by itself.
#ifndef SORVEK_EMULATOR
#define SORVEK_EMULATOR ""
#endif

namespace sorvek::test_support {

// Whether the built programs run under an emulator.
inline bool under_emulator() { return SORVEK_EMULATOR[0] != '\0'; }

// The words of the command that runs binary with args: the emulator's
// words first, when there is an emulator.
inline std::vector<std::string> command_words(const std::string& binary,
                                              const std::vector<std::string>& args) {
  std::vector<std::string> words;
  const std::string emulator = SORVEK_EMULATOR;
  for (std::size_t start = 0; start < emulator.size();) {
    std::size_t end = emulator.find('|', start);
    if (end == std::string::npos) end = emulator.size();
    words.push_back(emulator.substr(start, end - start));
    start = end + 1;
  }
  words.push_back(binary);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// Replaces this process with the command; exit status 127 when it cannot
// start. The first word is a path: nothing is looked up on the PATH, which
// a test may have emptied.
[[noreturn]] inline void exec_command(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// The command that runs binary, for a shell: each word in single quotes.
inline std::string shell_command(const std::string& binary) {
  std::string command;
  for (const std::string& w : command_words(binary, {})) {
    command += (command.empty() ? "'" : " '") + w + "'";
  }
  return command;
}

struct program_result {
  std::string output;
  std::string error_output;
  int exit_status = -1;  // -1 when the program did not exit normally
};

// Whether a limit on the address space (RLIMIT_AS) bounds the program
// alone: an emulator runs inside the program's limit, and a sanitizer's
// shadow memory alone passes any small one.
inline bool address_space_limits_apply() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return false;
#endif
#endif
  return !under_emulator();
}

// environment holds NAME=value settings added to the program's environment;
// a nonzero address_space_limit, in bytes, is set as the program's
// RLIMIT_AS.
inline program_result run_executable(const std::string& binary,
                                     const std::vector<std::string>& args,
                                     const std::string& directory = ".",
                                     const std::vector<std::string>& environment = {},
                                     std::uint64_t address_space_limit = 0) {
  const std::vector<std::string> words = command_words(binary, args);
  int out_fds[2];
  int err_fds[2];
  if (pipe(out_fds) != 0) return {};
  if (pipe(err_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fds[1], STDOUT_FILENO);
    dup2(err_fds[1], STDERR_FILENO);
    for (int fd : {out_fds[0], out_fds[1], err_fds[0], err_fds[1]}) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(127);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    if (address_space_limit != 0) {
      const rlimit limit{address_space_limit, address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    exec_command(words);
  }
  close(out_fds[1]);
  close(err_fds[1]);
  program_result result;
  // Both pipes are drained together, so that neither can fill and stall
  // the program.
  pollfd fds[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.error_output};
  int open_pipes = 2;
  char buffer[4096];
  while (open_pipes > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, got);
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

#ifdef SORVEK_BINARY
inline program_result run_program(const std::vector<std::string>& args,
                                  const std::string& directory = ".") {
  return run_executable(SORVEK_BINARY, args, directory);
}
#endif

}  // namespace sorvek::test_support
