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

#include <cstdio>
#include <cstring>

namespace sorvek {

namespace {

// Whether every candidate k*2^n+1 with k0 <= k <= k1 (both odd) lies strictly
// between 2^640 and 2^704. For 577 <= n <= 639 only the lower bound can fail:
// it holds when k0 has a bit at position 640-n or above, that is when
// shifting k0 left by n-576 places and back loses a bit. For 640 <= n <= 703
// only the upper bound can fail: it holds when k1 has no bit at position
// 704-n or above.
bool within_limits(std::uint64_t k0, std::uint64_t k1, std::uint32_t n) {
  if (n >= least_n && n <= greatest_two_limb_n) {
    const std::uint32_t shift = n - two_limb_base_bit;
    return ((k0 << shift) >> shift) != k0;
  }
  if (n >= least_one_limb_n && n <= greatest_n) {
    const std::uint32_t shift = n - least_one_limb_n;
    return ((k1 << shift) >> shift) == k1;
  }
  return false;
}

}  // namespace

judged_command_line judge_command_line(int argc, const char* const* argv) {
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
  if (k0 > k1 || n <= 1) return judged;

  // k1 = 0 leaves no odd multiplier to round down to.
  if (k1 == 0) {
    judged.verdict = command_line_verdict::limits;
    return judged;
  }
  const std::uint64_t first = k0 | 1;
  const std::uint64_t last = k1 % 2 == 0 ? k1 - 1 : k1;
  if (!within_limits(first, last, n)) {
    judged.verdict = command_line_verdict::limits;
    return judged;
  }
  judged.verdict = command_line_verdict::accepted;
  judged.range = {first, last, n};
  return judged;
}

namespace {

constexpr const char* sorvek_usage_line = "Usage: sorvek k0 k1 n";

void print_usage(const char* usage_line) {
  std::puts(usage_line);
  std::puts("Searches for k*2^n+1, k0<=k<=k1, dividing a^2^m+b^2^m, 1<=b<a<=12, m<n.");
  std::fputs(limits_line().c_str(), stdout);
  std::fputs(factors_file_line().c_str(), stdout);
}

}  // namespace

std::string limits_line() {
  return "Limits: k0 <= k1 < 2^" + std::to_string(k_bits) + ", 2^" +
         std::to_string(band_low_bits) + " < k0*2^n+1 <= k1*2^n+1 < 2^" +
         std::to_string(band_high_bits) + ".\n";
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

void print_help() {
  print_usage(sorvek_usage_line);
  std::puts("k0, k1 and n are whole numbers: decimal, 0x hexadecimal or leading-0 octal.");
  std::puts("Exit status: 0 when the search ran to its end, every factor reached the file");
  std::puts("and standard output was written; 1 otherwise.");
  std::puts("  sorvek --help     prints this text.");
  std::puts("  sorvek --version  prints the version of sorvek and of GMP.");
  std::puts("See sorvek(1), sorvek-verify(1) and sorvek-range(1).");
}

void print_version(const char* gmp_version) {
  std::printf("sorvek %s\n", version);
  std::printf("GMP %s\n", gmp_version);
}

void print_rejection(const judged_command_line& judged, const char* usage_line) {
  print_usage(usage_line == nullptr ? sorvek_usage_line : usage_line);
  switch (judged.verdict) {
    case command_line_verdict::limits:
      std::printf("k0,k1,n must satisfy 2^%u < k0*2^n+1 < k1*2^n+1 < 2^%u.\n", band_low_bits,
                  band_high_bits);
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
