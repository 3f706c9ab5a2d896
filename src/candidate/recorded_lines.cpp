// load_recorded_lines and take_recorded_line. The lines past the offset are
// at most those of one progress period, plus what other searches sharing
// the directory appended meanwhile, so a plain list does.
#include "candidate/recorded_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

namespace sorvek {

namespace {

std::vector<std::string> kept_lines;

// The k and n of a result line "k*2^n+1 | ..." or "2^n+1 | ..." (k = 1);
// false for any other line.
bool read_k_and_n(std::string_view line, std::uint64_t& k, std::uint32_t& n) {
  const char* p = line.data();
  const char* end = p + line.size();
  k = 1;
  if (!line.starts_with("2^")) {
    const auto [after_k, error] = std::from_chars(p, end, k);
    if (error != std::errc() || std::string_view(after_k, end - after_k).substr(0, 3) != "*2^") {
      return false;
    }
    p = after_k + 1;
  }
  const auto [after_n, error] = std::from_chars(p + 2, end, n);
  return error == std::errc() && std::string_view(after_n, end - after_n).starts_with("+1 | ");
}

}  // namespace

int load_recorded_lines(const char* path, std::uint64_t offset, std::uint32_t n,
                        std::uint64_t k_first, std::uint64_t k_last) {
  kept_lines.clear();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  struct stat file {};
  if (fstat(fd, &file) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  if (static_cast<std::uint64_t>(file.st_size) < offset) offset = 0;
  std::string text;
  char buffer[65536];
  for (off_t at = static_cast<off_t>(offset);;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      return error;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  close(fd);
  // A line cut short by a full disk has no newline: not recorded.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != text.npos; start = end + 1) {
    const std::string_view line(text.data() + start, end - start);
    std::uint64_t k = 0;
    std::uint32_t line_n = 0;
    if (read_k_and_n(line, k, line_n) && line_n == n && k >= k_first && k <= k_last) {
      kept_lines.emplace_back(text, start, end + 1 - start);
    }
  }
  return 0;
}

bool take_recorded_line(std::string_view line) {
  const auto found = std::find(kept_lines.begin(), kept_lines.end(), line);
  if (found == kept_lines.end()) return false;
  kept_lines.erase(found);
  return true;
}

bool recorded_lines_pending() { return !kept_lines.empty(); }

}  // namespace sorvek
