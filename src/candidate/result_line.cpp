// format_result_line, report_factor: the line is put together by snprintf
// into a fixed buffer, appended durably, then shown after the blanking of
// a progress line.
#include "candidate/result_line.hpp"

#include "candidate/factor_file.hpp"
#include "candidate/recorded_lines.hpp"
#include "config.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace sorvek {

namespace {

constexpr std::string_view separator = " | ";

}  // namespace

std::size_t format_result_line(char* line, std::uint64_t k, std::uint32_t n, std::uint32_t a,
                               std::uint32_t b, std::uint32_t m) {
  int length = k == 1 ? std::snprintf(line, result_line_capacity, "2^%" PRIu32 "+1", n)
                      : std::snprintf(line, result_line_capacity, "%" PRIu64 "*2^%" PRIu32 "+1",
                                      k, n);
  char* rest = line + length;
  const std::size_t room = result_line_capacity - length;
  // separator is a literal, so its data ends in a NUL.
  length += b == 1 ? std::snprintf(rest, room, "%s%" PRIu32 "^2^%" PRIu32 "+1\n",
                                   separator.data(), a, m)
                   : std::snprintf(rest, room, "%s%" PRIu32 "^2^%" PRIu32 "+%" PRIu32
                                               "^2^%" PRIu32 "\n",
                                   separator.data(), a, m, b, m);
  return static_cast<std::size_t>(length);
}

bool report_factor(const char* line, std::size_t length) {
  // On disk before it is shown: a line seen on the terminal or in a
  // redirected output is already in factors.txt, whatever ends the run next.
  // A line that an interrupted earlier leg of this search appended is there.
  const std::string_view text(line, length);
  const int error = length > result_line_capacity ? EINVAL
                    : take_recorded_line(text)     ? 0
                                                   : append_line_durably(text);
  if (error != 0) {
    // The line goes with the message, so that it survives where standard
    // output was not kept.
    std::fprintf(stderr, "sorvek: could not append to %s (%s): %.*s", factors_file_name,
                 std::strerror(error), static_cast<int>(length), line);
  }
  // The spaces and the carriage return blank a progress line left standing.
  // Flushed at once, so that a run ended by a signal has shown on a
  // redirected output what it recorded.
  std::printf("%40s\r", "");
  std::fwrite(line, 1, length, stdout);
  std::fflush(stdout);
  return error == 0;
}

bool looks_like_result_line(std::string_view line) {
  return !line.empty() && line[0] >= '1' && line[0] <= '9' && line.find(separator) != line.npos;
}

}  // namespace sorvek
