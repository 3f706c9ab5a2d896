// judge_command_line: the only place where outside input is accepted or
// rejected. A rejected command line must never turn into a search the user
// did not ask for, so every argument has to be a whole number that fits its
// type; nothing is truncated, clamped or read past.
#include "driver/command_line.hpp"

#include "arith/band_limits.hpp"
#include "config.hpp"
#include "driver/unsigned_number.hpp"
#include "driver/version.hpp"
#include "verify/shown_text.hpp"

#include <bit>
#include <cstdio>
#include <cstring>

namespace sorvek {

namespace {

// Whether every candidate k*2^n+1 with k0 <= k <= k1 (both odd, n >= 1)
// lies strictly between 2^low_bits and 2^high_bits. With w the bit width of
// k, k*2^n has w+n bits, so N > 2^low_bits exactly when w+n > low_bits; and
// as k*2^n is even, N < 2^high_bits exactly when w+n <= high_bits. Both
// bounds are monotone in k, so k0 decides the lower and k1 the upper. The
// sums are 64-bit: n may be any 32-bit value.
bool within_limits(std::uint64_t k0, std::uint64_t k1, std::uint32_t n,
                   const search_limits& limits) {
  const std::uint64_t low_width = std::uint64_t(std::bit_width(k0)) + n;
  const std::uint64_t high_width = std::uint64_t(std::bit_width(k1)) + n;
  return low_width > limits.low_bits && high_width <= limits.high_bits;
}

}  // namespace

judged_command_line judge_command_line(int argc, const char* const* argv,
                                       const search_limits& limits) {
  judged_command_line judged{command_line_verdict::usage, {0, 0, 0}, nullptr};
  if (argc < 4) return judged;

  std::uint64_t values[3] = {0, 0, 0};
  bool too_large = false;
  for (int i = 0; i < 3; ++i) {
    switch (read_unsigned(argv[i + 1], number_syntax::c_literal, values[i])) {
      case number_reading::not_a_number:
        judged.verdict = command_line_verdict::not_a_number;
        judged.bad_argument = argv[i + 1];
        return judged;
      case number_reading::too_large:
        too_large = true;
        break;
      case number_reading::ok:
        break;
    }
  }
  const std::uint64_t k0 = values[0];
  const std::uint64_t k1 = values[1];
  if (too_large || values[2] > UINT32_MAX) {
    judged.verdict = command_line_verdict::limits;
    return judged;
  }
  const auto n = static_cast<std::uint32_t>(values[2]);
  if (k0 > k1 || n < limits.least_n) return judged;

  // k1 = 0 leaves no odd multiplier to round down to.
  if (k1 == 0) {
    judged.verdict = command_line_verdict::limits;
    return judged;
  }
  const std::uint64_t first = k0 | 1;
  const std::uint64_t last = k1 % 2 == 0 ? k1 - 1 : k1;
  if (!within_limits(first, last, n, limits)) {
    judged.verdict = command_line_verdict::limits;
    return judged;
  }
  judged.verdict = command_line_verdict::accepted;
  judged.range = {first, last, n};
  return judged;
}

namespace {

std::string usage_line_of(const search_limits& limits) {
  return std::string("Usage: ") + limits.program + " k0 k1 n";
}

void print_usage(const char* usage_line, const search_limits& limits) {
  std::puts(usage_line);
  std::puts("Searches for k*2^n+1, k0<=k<=k1, dividing a^2^m+b^2^m, 1<=b<a<=12, m<n.");
  std::fputs(limits_line(limits).c_str(), stdout);
  std::fputs(factors_file_line().c_str(), stdout);
}

}  // namespace

std::string limits_line(const search_limits& limits) {
  return "Limits: k0 <= k1 < 2^" + std::to_string(k_bits) + ", 2^" +
         std::to_string(limits.low_bits) + " < k0*2^n+1 <= k1*2^n+1 < 2^" +
         std::to_string(limits.high_bits) + ".\n";
}

std::string factors_file_line() {
  return std::string("Any found factors will be appended to `") + factors_file_name + "'.\n";
}

info_request read_info_request(int argc, const char* const* argv) {
  if (argc != 2) return info_request::none;
  if (std::strcmp(argv[1], "--help") == 0) return info_request::help;
  if (std::strcmp(argv[1], "--version") == 0) return info_request::version;
  return info_request::none;
}

void print_help(const search_limits& limits) {
  const char* name = limits.program;
  print_usage(usage_line_of(limits).c_str(), limits);
  std::puts("k0, k1 and n are whole numbers: decimal, 0x hexadecimal or leading-0 octal.");
  if (limits.serves_line != nullptr) std::puts(limits.serves_line);
  std::puts("Exit status: 0 when the search ran to its end, every factor reached the file");
  std::puts("and standard output was written; 1 otherwise.");
  // The descriptions line up two columns past "NAME --version".
  const int width = static_cast<int>(std::strlen(name)) + 10;
  std::printf("  %-*s  prints this text.\n", width, (std::string(name) + " --help").c_str());
  std::printf("  %-*s  prints the version of %s and of GMP.\n", width,
              (std::string(name) + " --version").c_str(), name);
  if (limits.serves_line != nullptr) {
    std::printf("See %s(1), sorvek(1), sorvek-verify(1) and sorvek-range(1).\n", name);
  } else {
    std::puts("See sorvek(1), sorvek-verify(1) and sorvek-range(1).");
  }
}

void print_version(const char* gmp_version, const search_limits& limits) {
  std::printf("%s %s\n", limits.program, version);
  std::printf("GMP %s\n", gmp_version);
}

void print_rejection(const judged_command_line& judged, const char* usage_line,
                     const search_limits& limits) {
  print_usage(usage_line == nullptr ? usage_line_of(limits).c_str() : usage_line, limits);
  switch (judged.verdict) {
    case command_line_verdict::limits:
      std::printf("k0,k1,n must satisfy 2^%u < k0*2^n+1 < k1*2^n+1 < 2^%u.\n", limits.low_bits,
                  limits.high_bits);
      break;
    case command_line_verdict::not_a_number:
      std::printf("Not a number: %s.\n", verify::quoted_argument(judged.bad_argument).c_str());
      break;
    case command_line_verdict::usage:
    case command_line_verdict::accepted:
      break;
  }
}

}  // namespace sorvek
