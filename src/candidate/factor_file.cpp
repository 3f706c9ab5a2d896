// append_line_durably: open for appending, a look at the last byte, one
// write, fsync, close.
#include "candidate/factor_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace sorvek {

namespace {

// Whether the regular file open at fd ends in anything but a newline. A file
// that cannot be read (opened write-only) or is no regular file (/dev/full)
// is taken to end well: there is no fragment to look at.
bool ends_in_fragment(int fd, bool readable) {
  struct stat file {};
  if (!readable || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size == 0) {
    return false;
  }
  char last = '\n';
  ssize_t got = 0;
  do {
    got = pread(fd, &last, 1, file.st_size - 1);
  } while (got < 0 && errno == EINTR);
  return got == 1 && last != '\n';
}

// Writes all of text to fd, retrying after an interruption or a short
// write, so that the reason for a failure, not just its size, is known.
// Returns 0 or the errno of the failure.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

int append_line_durably(std::string_view line, const char* path) {
  if (line.empty() || line.back() != '\n') return EINVAL;
  // Read access only serves the look at the last byte; a file the user may
  // append to but not read still takes the line.
  bool readable = true;
  int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) return errno;
  std::string text;
  text.reserve(line.size() + 1);
  if (ends_in_fragment(fd, readable)) text.push_back('\n');
  text.append(line.data(), line.size());

  int error = write_all(fd, text);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace sorvek
