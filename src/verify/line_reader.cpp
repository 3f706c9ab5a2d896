// line_reader: lines cut at max_line_bytes, from a buffer refilled by read.
#include "verify/line_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sorvek::verify {

// Overwrites the buffer from its start, so next calls it only once the held bytes are used up; end
// of input and a failed read both stick, and later calls read nothing.
bool line_reader::refill() {
  if (at_end_ || error_ != 0) return false;
  ssize_t got = 0;
  do {
    got = read(fd_, buffer_, sizeof buffer_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) error_ = errno;
  if (got <= 0) {
    at_end_ = true;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(got);
  return true;
}

bool line_reader::next(held_line& line) {
  line.text.clear();
  line.length = 0;
  bool any = false;  // a byte or a newline of this line was seen
  while (begin_ < end_ || refill()) {
    any = true;
    const char* start = buffer_ + begin_;
    const std::size_t available = end_ - begin_;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t taken =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : available;
    // Past the cap bytes are only counted: a 5000-byte line leaves 4096 in text and 5000 in
    // length, so cut() is true.
    if (line.text.size() < max_line_bytes) {
      line.text.append(start, std::min(taken, max_line_bytes - line.text.size()));
    }
    line.length += taken;
    begin_ += taken;
    if (newline) {
      ++begin_;
      return true;
    }
  }
  // No newline came: an unterminated last line still counts, while one broken off by a read error
  // is not reported.
  return any && error_ == 0;
}

}  // namespace sorvek::verify
