// A run stopped by SIGINT or SIGTERM under SORVEK_CHECKPOINT: the handler
// only records the signal, like the progress alarm; the search loop notices
// it between blocks (and during a deep-sieve pass), saves its state and
// ends the run.
#pragma once

#include <csignal>

namespace sorvek {

// 0, or the number of the first SIGINT or SIGTERM received since
// install_stop_handlers.
extern volatile std::sig_atomic_t stop_signal;

// The handler: records sig in stop_signal unless one is already recorded.
void on_stop_signal(int sig);

// Installs on_stop_signal for SIGINT and SIGTERM, with SA_RESTART so that
// the writes of factors.txt and of the checkpoint go on undisturbed. Without
// it, as without SORVEK_CHECKPOINT, either signal ends the run at once.
void install_stop_handlers();

// The exit status of a run stopped by sig with its state saved: 128 + sig,
// what a shell shows for a process that sig killed (130 for SIGINT, 143
// for SIGTERM), so that a script stops as it would without the checkpoint,
// and never 0 or 1.
inline int stopped_exit_status(int sig) { return 128 + sig; }

}  // namespace sorvek
