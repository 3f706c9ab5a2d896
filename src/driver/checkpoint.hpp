// The checkpoint of a run under SORVEK_CHECKPOINT=FILE: the state at a
// block boundary, written whenever a progress line falls due and when
// SIGINT or SIGTERM stops the run, read back by a run of the same search,
// which resumes there, and removed when the search completes.
//
// FILE is a few key=value lines in a fixed order, the last a 64-bit FNV-1a
// checksum of all before it:
//
//   sorvek checkpoint
//   version=1.0.8
//   n=642
//   k0=1
//   k1=3999999
//   next_k=2097153          first k not yet searched, k0' + i*block_k_span
//   sieve_survivors=81835   the counts of k0' to next_k-2
//   prp_count=4518
//   factors=3               result lines printed
//   unrecorded=0            of those, lines factors.txt did not get
//   factors_offset=88       size of factors.txt when FILE was written
//   checksum=58c12ea40df7c224
#pragma once

#include "driver/command_line.hpp"
#include "driver/search_loop.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvek {

struct checkpoint_state {
  search_range range;
  std::uint64_t next_k = 0;
  std::uint64_t sieve_survivors = 0;
  std::uint64_t prp_count = 0;
  factor_tally factors;
  std::uint64_t factors_offset = 0;
};

// The file's text for s, checksum included.
std::string format_checkpoint(const checkpoint_state& s);

enum class checkpoint_fault {
  none,
  truncated,      // no newline at the end, or no checksum line
  corrupt,        // the checksum does not match, or a line is not what a checkpoint holds
  other_version,  // written by another version of sorvek
  other_search,   // written for another range or n
};

struct checkpoint_reading {
  checkpoint_fault fault = checkpoint_fault::none;
  checkpoint_state state;  // valid when fault is none
  std::string why;         // when refused: the rest of the sentence "FILE ..."
};

// Reads the text of a checkpoint for the search `search`. A checkpoint
// passes only when its next_k is a block boundary within the range and its
// counts could come from searching k0' to next_k-2.
checkpoint_reading parse_checkpoint(std::string_view text, const search_range& search);

// Replaces the file at path by text so that, whatever ends the process or
// the machine, the file holds either its old or its new content: text goes
// to path + ".tmp" (replaced if present), which is forced to disk and
// renamed over path, and the folder is forced to disk too. Returns 0 or the
// errno of the step that failed; path is untouched then.
int write_file_atomically(const std::string& path, std::string_view text);

// The checkpoint of this run, kept by main and saved by the search loop.
class run_checkpoint {
 public:
  // Reads the checkpoint at path for range, or, when there is none, writes
  // the one of a search about to start at k0', so that a run killed from
  // here on resumes. false, after one line on standard error, when the
  // file is refused or cannot be read or written; the file is untouched.
  bool open(const char* path, const search_range& range);

  bool resumed() const { return resumed_; }
  // Where the search starts, and the counts of the k before it (total 0).
  std::uint64_t start_k() const { return start_.next_k; }
  search_counts start_counts() const;

  // At a block boundary where a progress line is due, k the first
  // multiplier not yet searched and counts those of k0' to k-2 (total
  // aside). A failure is said once on standard error and the search goes
  // on; the previous checkpoint stays.
  void save(std::uint64_t k, const search_counts& counts);

  // At the first block boundary after stop_signal was set: saves, says on
  // standard error where the run stopped and sets the exit status.
  void stop(std::uint64_t k, const search_counts& counts);
  bool stopped() const { return stopped_; }
  // stopped_exit_status of the signal when the state was saved, 1 when not.
  int stop_exit_status() const { return stop_exit_status_; }

  // When the search has completed: removes the file (and a temporary one
  // left by a killed write). false, after a line
  // on standard error, when it could not be removed.
  bool remove();

 private:
  int write(std::uint64_t k, const search_counts& counts);

  std::string path_;
  checkpoint_state start_;
  bool resumed_ = false;
  bool save_failing_ = false;
  bool stopped_ = false;
  int stop_exit_status_ = 1;
};

}  // namespace sorvek
