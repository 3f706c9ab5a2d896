// The range runner's standard output: every piece written and flushed at
// once, so that a result line is seen as soon as its chunk is harvested,
// redirected or not; on a terminal, one status line that the next piece
// overwrites. A write that fails does not stop the run (factors.txt is the
// record): the first failure is kept for the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvek::range {

// What the status line tells.
struct run_status {
  std::size_t done;     // chunks searched to their end, in this run or before
  std::size_t running;  // chunks started and not ended
  std::size_t left;     // chunks neither done nor running
  double candidates_per_second;  // over this run; 0 while unknown
  double seconds_left;           // at that rate; meaningless while it is 0
  bool estimating = false;       // the rate does not yet tell the time left
};

// "Chunks: 3 done, 2 running, 10 left; 1234567 candidates/s, about 0:12:34
// left", or "estimating the time left" in place of the time; no line end.
std::string status_text(const run_status& status);

class range_output {
 public:
  // Status lines are shown only when on_terminal.
  explicit range_output(bool on_terminal) : on_terminal_(on_terminal) {}

  void write(std::string_view text);          // after blanking the status line
  void show_status(const std::string& text);  // in place of the one before
  void clear_status();
  void flush();           // what was written through stdio directly, such as the summary
  void fail(int error);   // a failure found elsewhere: standard output closed at start-up
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  void keep_failure(bool ok);

  bool on_terminal_;
  std::size_t status_length_ = 0;  // of the status line shown, 0 when none is
  int error_ = 0;
};

}  // namespace sorvek::range
