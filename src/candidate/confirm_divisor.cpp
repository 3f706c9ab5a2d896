// confirm_divisor: finds each m with N | a^(2^m)+b^(2^m) by plain GMP
// arithmetic, tests N for primality and reports the factor.
#include "candidate/confirm_divisor.hpp"

#include "config.hpp"

#include <fcntl.h>
#include <gmp.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace sorvek {

std::size_t format_result_line(char* line, std::uint64_t k, std::uint32_t n, std::uint32_t a,
                               std::uint32_t b, std::uint32_t m) {
  int length = k == 1 ? std::snprintf(line, result_line_capacity, "2^%" PRIu32 "+1", n)
                      : std::snprintf(line, result_line_capacity, "%" PRIu64 "*2^%" PRIu32 "+1",
                                      k, n);
  char* rest = line + length;
  const std::size_t room = result_line_capacity - length;
  length += b == 1 ? std::snprintf(rest, room, " | %" PRIu32 "^2^%" PRIu32 "+1\n", a, m)
                   : std::snprintf(rest, room, " | %" PRIu32 "^2^%" PRIu32 "+%" PRIu32
                                               "^2^%" PRIu32 "\n",
                                   a, m, b, m);
  return static_cast<std::size_t>(length);
}

namespace {

// Whether an earlier append of this run left part of a line without its
// newline (a full disk, a file size limit). The next line then starts with
// a newline of its own, so that it is not glued to the fragment.
bool fragment_left_in_file = false;

// Writes all of [data, data+length) to fd, retrying after a short write so
// that the reason for the failure, not just its size, is known. Returns the
// bytes written and sets error to 0 or to the errno of the failure.
std::size_t write_all(int fd, const char* data, std::size_t length, int& error) {
  std::size_t done = 0;
  error = 0;
  while (done < length) {
    const ssize_t written = write(fd, data + done, length - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (written == 0) {
      error = EIO;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  return done;
}

// Appends the line with a single write to a file opened for appending, so
// that several searches sharing the directory never interleave lines, and
// forces it to disk so that a crash right after the report loses nothing.
// Returns 0, or the errno of the step that failed.
int append_to_factors_file(const char* line, std::size_t length) {
  if (length > result_line_capacity) return EINVAL;
  // Created with the permissions the umask leaves, as fopen would: a group
  // whose searches share the directory can then all append.
  const int fd = open(factors_file_name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  char text[result_line_capacity + 1];
  std::size_t text_length = 0;
  if (fragment_left_in_file) text[text_length++] = '\n';
  std::memcpy(text + text_length, line, length);
  text_length += length;

  int error = 0;
  const std::size_t written = write_all(fd, text, text_length, error);
  if (written > 0) fragment_left_in_file = written < text_length;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

bool report_factor(const char* line, std::size_t length) {
  // The spaces and the carriage return blank a progress line left standing.
  std::printf("%40s\r", "");
  std::fwrite(line, 1, length, stdout);
  const int error = append_to_factors_file(line, length);
  if (error == 0) return true;
  // The line goes with the message, so that it survives where standard
  // output was not kept.
  std::fprintf(stderr, "sorvek: could not append to %s (%s): %.*s", factors_file_name,
               std::strerror(error), static_cast<int>(length), line);
  return false;
}

factor_tally confirm_divisor(std::uint64_t k, std::uint32_t n, std::uint32_t a, std::uint32_t b) {
  factor_tally tally;
  mpz_t x, y, N, s;
  mpz_init_set_ui(x, a);
  mpz_init_set_ui(y, b);
  mpz_init(N);
  mpz_init(s);
  mpz_set_ui(N, k);
  mpz_mul_2exp(N, N, n);
  mpz_add_ui(N, N, 1);

  for (std::uint32_t m = 1; m < n; ++m) {
    mpz_powm_ui(x, x, 2, N);  // a^(2^m) mod N
    mpz_powm_ui(y, y, 2, N);  // b^(2^m) mod N
    mpz_add(s, x, y);
    if (mpz_cmp(s, N) >= 0) mpz_sub(s, s, N);
    if (mpz_sgn(s) != 0) continue;
    // The screen's equality proves nothing for a composite N that passed
    // the base-2 test; only a prime is reported. Every m is examined.
    if (mpz_probab_prime_p(N, primality_repetitions) <= 0) continue;
    char line[result_line_capacity];
    const std::size_t length = format_result_line(line, k, n, a, b, m);
    ++tally.reported;
    if (!report_factor(line, length)) ++tally.unrecorded;
  }
  mpz_clear(x);
  mpz_clear(y);
  mpz_clear(N);
  mpz_clear(s);
  return tally;
}

}  // namespace sorvek
