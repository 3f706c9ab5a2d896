// The work folder's job log, in GNU parallel's format with each line
// numbered by its chunk: for each chunk (numbered from 1 in the order of the
// chunk list) the last attempt that the log records.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace sorvek::range {

// The header line of a new log, as parallel writes it.
inline constexpr const char* job_log_header =
    "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";

struct job_attempt {
  std::string host;  // ":" for this machine, else the --sshlogin name
  double start = 0;    // seconds since the epoch
  double runtime = 0;  // seconds
  int exit_value = -1;
  int signal = 0;
};

// Reads the tab-separated lines "Seq Host Starttime JobRuntime Send Receive
// Exitval Signal Command" of text. A chunk searched again has several lines;
// the last one wins. A line that is not of that form (the header, a line
// torn by a crash) is skipped, and so is a last line without its newline,
// which may be being written: a chunk whose line is damaged is not done.
std::map<std::uint64_t, job_attempt> read_job_log(std::string_view text);

// The same, for the lines a run adds to the log as its jobs end.
inline std::map<std::uint64_t, job_attempt> read_job_log_entries(std::string_view text) {
  return read_job_log(text);
}

// Whether a job's attempt ended with exit status 0 and no signal.
inline bool succeeded(const job_attempt& attempt) {
  return attempt.exit_value == 0 && attempt.signal == 0;
}

// The log without the lines that record a success of one of jobs: the
// header and every other line are kept as they are, in their order. A
// chunk whose output was lost or cut short after its sorvek exited 0 is not
// done, and its log must not say otherwise.
std::string without_successes(std::string_view text, const std::set<std::uint64_t>& jobs);

}  // namespace sorvek::range
