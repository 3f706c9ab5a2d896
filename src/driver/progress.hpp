// The progress line: every 15 seconds a SIGALRM raises a flag, and the
// search loop prints one line at the end of the block in which it sees it.
#pragma once

#include <csignal>
#include <cstdint>

namespace sorvek {

// Set by on_alarm, cleared by report_progress, polled after every block.
extern volatile std::sig_atomic_t progress_due;

// The SIGALRM handler: sets progress_due and does nothing else.
void on_alarm(int sig);

// Prints "k=..., ...%, ... Mk/s\r" unless this is the first call, then
// clears the flag, re-installs on_alarm and arms the next alarm.
void report_progress(std::uint64_t k, std::uint64_t k0, std::uint64_t k1);

// 100*(k-k0)/(k1-k0); 100 when the range holds a single multiplier.
double progress_percent(std::uint64_t k, std::uint64_t k0, std::uint64_t k1);

}  // namespace sorvek
