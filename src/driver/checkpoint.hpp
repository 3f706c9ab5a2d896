// The checkpoint of a run under SORVEK_CHECKPOINT=FILE: the state at a
// block boundary, written whenever a progress line falls due and when
// SIGINT or SIGTERM stops the run, read back by a run of the same search,
// which resumes there, and removed when the search completes.
//
// The file's text is that of driver/checkpoint_text.hpp.
#pragma once

#include "driver/checkpoint_text.hpp"
#include "driver/command_line.hpp"
#include "driver/search_loop.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvek {

// Replaces the file at path by text so that, whatever ends the process or
// the machine, the file holds either its old or its new content: text goes
// to path + ".tmp" (replaced if present), which is forced to disk and
// renamed over path, and the folder is forced to disk too. Returns 0 or the
// errno of the step that failed; path is untouched then.
int write_file_atomically(const std::string& path, std::string_view text);

// The checkpoint of this run, kept by main and saved by the search loop.
class run_checkpoint {
 public:
  // program: the name that signs its messages, sorvek's or sorvek-any's.
  explicit run_checkpoint(const char* program = "sorvek") : program_(program) {}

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

  const char* program_;
  std::string path_;
  checkpoint_state start_;
  bool resumed_ = false;
  bool save_failing_ = false;
  bool stopped_ = false;
  int stop_exit_status_ = 1;
};

// A run's use of SORVEK_CHECKPOINT, the same in sorvek and sorvek-any. When
// it is set, opens its file for range (checkpoint.open), installs the stop
// handlers and hands the checkpoint to state; false, after one line on
// standard error, when the file is refused: the run ends as any other
// would, with nothing searched.
bool attach_checkpoint(run_checkpoint& checkpoint, block_walk_state& state,
                       const search_range& range);

// "Resuming at k=..., ...% searched." after the Searching line of a
// resumed run, first_k its first multiplier searched.
void print_resuming_line(const run_checkpoint& checkpoint, std::uint64_t first_k,
                         const search_range& range);

// The exit status of a search that returned counts: a stopped run's
// (stop_exit_status); else 0 when standard output was written (output
// that did not arrive may have held factors or the summary), the
// checkpoint is removed once the summary is out (a run killed before
// resumes and finds its factors recorded) and every factor found reached
// factors.txt, 1 otherwise. program signs the message of a failed write.
int search_exit_status(const block_walk_state& state, run_checkpoint& checkpoint,
                       const search_counts& counts, const char* program);

}  // namespace sorvek
