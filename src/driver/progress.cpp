// report_progress and its timer. The handler only sets a flag: the loop
// prints the line itself between blocks, so progress lines and factor lines
// never interleave, and no output happens inside a signal handler.
#include "driver/progress.hpp"

#include "config.hpp"
#include "driver/progress_line.hpp"

#include <sys/time.h>
#include <unistd.h>

namespace sorvek {

volatile std::sig_atomic_t progress_due = 0;

namespace {

// k of the previous report; 0 until the first call, which only starts the
// clock.
std::uint64_t last_report_k = 0;
// Wall-clock time of the previous report, in microseconds since the epoch.
double last_report_time = 0;

double now_microseconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec);
}

}  // namespace

void on_alarm(int sig) {
  if (sig == SIGALRM) progress_due = 1;
}

double progress_percent(std::uint64_t k, std::uint64_t k0, std::uint64_t k1) {
  if (k1 == k0) return 100.0;
  return static_cast<double>(k - k0) * 100 / static_cast<double>(k1 - k0);
}

void report_progress(std::uint64_t k, std::uint64_t k0, std::uint64_t k1) {
  const double now = now_microseconds();
  if (last_report_k != 0) {
    // k advances by 2 per candidate, so k per microsecond is millions of k
    // per second: twice the candidates per second.
    print_progress_line(k, progress_percent(k, k0, k1),
                        static_cast<double>(k - last_report_k) / (now - last_report_time));
  }
  progress_due = 0;
  last_report_time = now;
  last_report_k = k;
  std::signal(SIGALRM, on_alarm);
  alarm(progress_period_seconds);
}

}  // namespace sorvek
