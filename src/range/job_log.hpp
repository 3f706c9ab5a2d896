// GNU parallel's job log, read back: for each job (numbered from 1 in the
// order of the input lines) the last attempt that the log records.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace sorvek::range {

struct job_attempt {
  std::string host;  // ":" for this machine, else the --sshlogin name
  int exit_value = -1;
  int signal = 0;
};

// Reads the tab-separated log "Seq Host Starttime JobRuntime Send Receive
// Exitval Signal Command" after its header line. A job retried on a later
// run has several lines; the last one wins. Lines that are not of that form
// are skipped.
std::map<std::uint64_t, job_attempt> read_job_log(std::string_view text);

// The attempts of the complete lines of text, a stretch of the log after
// its header: what a run has added to the log since it started.
std::map<std::uint64_t, job_attempt> read_job_log_entries(std::string_view text);

// Whether a job's attempt ended with exit status 0 and no signal.
inline bool succeeded(const job_attempt& attempt) {
  return attempt.exit_value == 0 && attempt.signal == 0;
}

// The log without the lines that record a success of one of jobs: the
// header and every other line are kept as they are, in their order. GNU
// parallel's --resume-failed skips a job that any line records as a
// success; a chunk whose output was lost or cut short after its sorvek
// exited 0 must lose those lines to be run again.
std::string without_successes(std::string_view text, const std::set<std::uint64_t>& jobs);

}  // namespace sorvek::range
