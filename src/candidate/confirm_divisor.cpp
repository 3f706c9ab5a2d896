// confirm_divisor: finds each m with N | a^(2^m)+b^(2^m) by plain GMP
// arithmetic, tests N for primality and reports the factor.
#include "candidate/confirm_divisor.hpp"

#include "candidate/factor_file.hpp"
#include "candidate/recorded_lines.hpp"
#include "config.hpp"

#include <gmp.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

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
