// The handlers only record or pass a signal on; the jobs are found and
// signalled by act(), outside any handler. parallel runs each job as the
// leader of a process group of its own, a direct child of parallel, so the
// groups to signal are parallel's children, listed by the kernel.
#include "range/chunk_stop.hpp"

#include "config.hpp"
#include "range/work_folder.hpp"

#include <csignal>
#include <sstream>
#include <string>

namespace sorvek::range {

namespace {

volatile std::sig_atomic_t parallel_group = 0;
volatile std::sig_atomic_t stop_received = 0;

void record_stop(int sig) {
  if (stop_received == 0) stop_received = sig;
}

void pass_on(int sig) {
  if (parallel_group > 0) kill(static_cast<pid_t>(parallel_group), sig);
}

// Ctrl-Z: parallel stops its jobs and itself, then the runner stops.
void suspend(int) {
  if (parallel_group > 0) kill(-static_cast<pid_t>(parallel_group), SIGTSTP);
  std::signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);  // blocked in the handler: stops the runner once it returns
}

// fg continues the runner's group alone; parallel's group follows.
void resume(int) {
  if (parallel_group > 0) kill(-static_cast<pid_t>(parallel_group), SIGCONT);
  std::signal(SIGTSTP, suspend);
}

}  // namespace

chunk_stop::chunk_stop() {
  parallel_group = 0;
  stop_received = 0;
  std::signal(SIGINT, record_stop);
  std::signal(SIGTERM, record_stop);
  std::signal(SIGHUP, pass_on);
  std::signal(SIGTSTP, suspend);
  std::signal(SIGCONT, resume);
}

chunk_stop::~chunk_stop() {
  parallel_group = 0;
  for (const int sig : {SIGHUP, SIGTSTP, SIGCONT}) std::signal(sig, SIG_DFL);
}

void chunk_stop::watch(pid_t parallel, bool jobs_here) {
  parallel_ = parallel;
  jobs_here_ = jobs_here;
  parallel_group = parallel;
}

int chunk_stop::signal() const { return stop_received; }

void chunk_stop::act() {
  if (stop_received == 0 || parallel_ <= 0) return;
  if (!told_) {
    kill(parallel_, jobs_here_ ? SIGHUP : static_cast<int>(stop_received));
    told_ = true;
    since_ = std::chrono::steady_clock::now();
  }
  const bool graced = std::chrono::steady_clock::now() - since_ >=
                      std::chrono::milliseconds(chunk_stop_grace_ms);
  if (!jobs_here_ && !graced) return;
  std::istringstream children(read_file("/proc/" + std::to_string(parallel_) + "/task/" +
                                        std::to_string(parallel_) + "/children"));
  // A second SIGTERM is harmless: sorvek keeps the first.
  for (pid_t job; children >> job;) kill(-job, graced ? SIGKILL : SIGTERM);
}

}  // namespace sorvek::range
