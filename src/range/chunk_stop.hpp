// A stop of the running chunks on SIGINT or SIGTERM, each chunk's sorvek
// left to write its checkpoint and exit. GNU parallel runs in a process
// group of its own, so that Ctrl-C reaches the runner alone: parallel's own
// answer to SIGINT kills its jobs without logging them, and a chunk that
// completes meanwhile would be searched again. Instead the runner tells
// parallel to start no more chunks (SIGHUP) and sends SIGTERM to each
// job's process group, where parallel runs it; parallel logs every job as
// it ends, searched to its end (exit 0) or stopped (143). A chunk still
// running chunk_stop_grace_ms later gets SIGKILL.
//
// Jobs on ssh hosts are parallel's own to stop: signalled here, only the
// local ssh would end, and the remote chunk's shell would not clean up its
// folder. So when chunks may run elsewhere, the stop signal itself goes to
// parallel, whose --termseq signals each job as parallel does for ssh
// logins; the SIGKILL after the grace still applies.
//
// SIGHUP is passed on to parallel alone: it starts no more chunks and lets
// the running ones end. Ctrl-Z and fg reach parallel too, which stops and
// continues its jobs.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace sorvek::range {

class chunk_stop {
 public:
  // Installs the runner's handlers before parallel starts, so that no
  // signal finds the runner without them; the destructor restores the
  // default ones but for SIGINT and SIGTERM, which stop nothing more.
  chunk_stop();
  ~chunk_stop();
  chunk_stop(const chunk_stop&) = delete;
  chunk_stop& operator=(const chunk_stop&) = delete;

  // parallel, started as the leader of its own process group; jobs_here
  // when every job runs on this machine.
  void watch(pid_t parallel, bool jobs_here);

  // The first SIGINT or SIGTERM received, 0 while none has come.
  int signal() const;

  // On each look while parallel runs: once a stop signal has come, the
  // steps above, repeated for the jobs parallel started since.
  void act();

 private:
  pid_t parallel_ = -1;
  bool jobs_here_ = true;
  bool told_ = false;  // parallel has its SIGHUP, or the stop signal
  std::chrono::steady_clock::time_point since_;
};

}  // namespace sorvek::range
