// output_written: a failed write is reported once, at the end, since the
// search goes on past it (factors.txt is the record).
#include "driver/output_written.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sorvek {

bool output_written(const char* program) {
  const bool flushed = std::fflush(stdout) == 0;
  const int flush_error = errno;
  const bool written = flushed && !std::ferror(stdout);
  if (!written) {
    // Without a failing flush the write that failed was earlier, and its
    // errno is gone.
    std::fprintf(stderr, "%s: could not write standard output%s%s\n", program,
                 flushed ? "" : ": ", flushed ? "" : std::strerror(flush_error));
  }
  return written;
}

}  // namespace sorvek
