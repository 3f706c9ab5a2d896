// range_output: a status line ends in a carriage return, so the cursor
// stands at its start; spaces as long as it and another carriage return
// blank it before the next text, as sorvek blanks its progress line.
#include "range/range_output.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace sorvek::range {

std::string status_text(const run_status& status) {
  char text[200];
  const int length = std::snprintf(text, sizeof text, "Chunks: %zu done, %zu running, %zu left; ",
                                   status.done, status.running, status.left);
  const double seconds = std::min(std::round(status.seconds_left), 1e9);
  const auto whole = static_cast<unsigned long>(seconds);
  if (status.candidates_per_second <= 0) {
    std::snprintf(text + length, sizeof text - length, "rate not known yet");
  } else if (status.estimating) {
    std::snprintf(text + length, sizeof text - length,
                  "%.0f candidates/s, estimating the time left", status.candidates_per_second);
  } else {
    std::snprintf(text + length, sizeof text - length,
                  "%.0f candidates/s, about %lu:%02lu:%02lu left", status.candidates_per_second,
                  whole / 3600, whole / 60 % 60, whole % 60);
  }
  return text;
}

void range_output::keep_failure(bool ok) {
  if (!ok && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void range_output::write(std::string_view text) {
  clear_status();
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  keep_failure(std::fflush(stdout) == 0 && written);
}

void range_output::show_status(const std::string& text) {
  if (!on_terminal_) return;
  // Padded over the tail of a longer line before it, in one write.
  const std::size_t padding = status_length_ > text.size() ? status_length_ - text.size() : 0;
  status_length_ = 0;
  write(text + std::string(padding, ' ') + "\r");
  status_length_ = text.size() + padding;
}

void range_output::clear_status() {
  if (status_length_ == 0) return;
  const std::string blank = std::string(status_length_, ' ') + "\r";
  status_length_ = 0;
  write(blank);
}

void range_output::flush() {
  errno = 0;
  keep_failure(std::fflush(stdout) == 0 && !std::ferror(stdout));
}

void range_output::fail(int error) {
  if (error_ == 0) error_ = error;
}

}  // namespace sorvek::range
