// The command line `sorvek k0 k1 n`: judging it and the messages that
// answer a rejected one.
#pragma once

#include "driver/search_limits.hpp"

#include <cstdint>
#include <string>

namespace sorvek {

// The accepted search: the first and last odd multipliers k0' = k0|1 and
// k1' (k1 rounded down to odd), and n. When accepted, every k from k0 to k1
// has 2^low_bits < k*2^n+1 < 2^high_bits for the limits judged by (sorvek's:
// 577 <= n <= 703, 2^640 < N < 2^704); nothing later tests it again. k0 = k1 + 2 is the empty range of an even k0 = k1.
struct search_range {
  std::uint64_t k0;
  std::uint64_t k1;
  std::uint32_t n;
};

enum class command_line_verdict {
  accepted,
  usage,         // too few arguments, k0 > k1, or n < least_n (sorvek: n <= 1)
  limits,        // a value too large for its type, k1 = 0, or N outside the limits
  not_a_number,  // an argument that is not a whole number
};

struct judged_command_line {
  command_line_verdict verdict;
  search_range range;          // valid when accepted
  const char* bad_argument;    // the first argument that is not a number
};

// Reads argv[1] to argv[3] (further arguments are ignored). Each must be a
// whole number in base 0: decimal, hexadecimal with 0x or 0X, or octal with
// a leading 0, starting with a digit and with nothing after it. The limits
// are sorvek's unless given.
judged_command_line judge_command_line(int argc, const char* const* argv,
                                       const search_limits& limits = sorvek_limits);

// The two words sorvek takes besides a range, each only as the sole
// argument, so that every other command line keeps its answer.
enum class info_request { none, help, version };

info_request read_info_request(int argc, const char* const* argv);

// The text of `sorvek --help` and of `sorvek --version` (with the version
// of GMP it runs with), on standard output; another program's with its
// limits.
void print_help(const search_limits& limits = sorvek_limits);
void print_version(const char* gmp_version, const search_limits& limits = sorvek_limits);

// The lines of the usage text that state the limits and name factors.txt,
// with their newlines, which the range runner's help shares.
std::string limits_line(const search_limits& limits = sorvek_limits);
std::string factors_file_line();

// Prints the usage text, the limits message, or the usage text and the
// argument that is not a number, on standard output; the argument as
// verify::quoted_argument shows it (escaped, and cut after 64 bytes with
// its length), so that no byte of it reaches the terminal raw. The usage
// text opens with usage_line; the range runner, which judges its range
// here too, puts its own; nullptr stands for that of limits.program.
void print_rejection(const judged_command_line& judged, const char* usage_line = nullptr,
                     const search_limits& limits = sorvek_limits);

}  // namespace sorvek
