// Lines of a file of any content, read with a bounded memory: a line longer
// than max_line_bytes is measured and read past, and only its start is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvek::verify {

// Longest line held whole. A result line of the search has fewer than 100
// bytes (k < 2^64), and one whose k is too large for N < 2^2048 is still
// read and told so up to this length; longer text is no line of the file's
// kind, and holding it would let the input decide the memory used.
inline constexpr std::size_t max_line_bytes = 4096;

// A line without its newline: its bytes up to max_line_bytes, and its whole
// length, which is larger where the line was cut.
struct held_line {
  std::string text;
  std::uint64_t length = 0;

  bool cut() const { return length > text.size(); }
};

// Reads the lines of an open file descriptor (not closed here). The last
// line counts even without its newline. Memory stays at one buffer and one
// held line whatever the input, /dev/zero included.
class line_reader {
 public:
  explicit line_reader(int fd) : fd_(fd) {}

  // The next line; false at the end of the input or after a read error.
  bool next(held_line& line);

  // 0, or the errno of the read that failed (EISDIR for a directory).
  int error() const { return error_; }

 private:
  bool refill();

  int fd_;
  int error_ = 0;
  bool at_end_ = false;
  char buffer_[65536];
  std::size_t begin_ = 0, end_ = 0;  // the unread bytes of buffer_
};

}  // namespace sorvek::verify
