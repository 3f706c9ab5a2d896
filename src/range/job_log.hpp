// GNU parallel's job log, read back: for each job (numbered from 1 in the
// order of the input lines) the last attempt that the log records.
#pragma once

#include <cstdint>
#include <map>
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

// Whether a job's attempt ended with exit status 0 and no signal.
inline bool succeeded(const job_attempt& attempt) {
  return attempt.exit_value == 0 && attempt.signal == 0;
}

}  // namespace sorvek::range
