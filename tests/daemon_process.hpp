// A daemon a test starts and owns: it runs in the foreground as a child of
// the test, its standard output and error go to a log file, and it is
// stopped by its PID (SIGTERM, then SIGKILL after a grace period) when the
// object goes. The daemon gets SIGTERM too if the test process dies first
// (a timeout of ctest), so that none outlives its test.
#pragma once

#include "run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace sorvek::test_support {

class daemon_process {
 public:
  daemon_process() = default;
  // words[0] is the program's path; environment holds NAME=value settings.
  daemon_process(const std::vector<std::string>& words, const std::string& log_file,
                 const std::vector<std::string>& environment = {}) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int null = open("/dev/null", O_RDONLY);
      if (log < 0 || null < 0) _exit(127);
      dup2(null, STDIN_FILENO);
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      close(log);
      close(null);
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      exec_command(words);
    }
  }
  ~daemon_process() { stop(); }
  daemon_process(const daemon_process&) = delete;
  daemon_process& operator=(const daemon_process&) = delete;
  daemon_process(daemon_process&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  daemon_process& operator=(daemon_process&& other) noexcept {
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
    return *this;
  }

  pid_t pid() const { return pid_; }

  // Whether the daemon still runs; a daemon that exited is reaped here.
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

  // SIGTERM, and SIGKILL when the daemon has not exited after grace.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) {
    if (!running()) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace sorvek::test_support
