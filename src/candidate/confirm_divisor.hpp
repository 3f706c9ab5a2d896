// The confirmation and report of a factor that the pair screen suggests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvek {

// What the confirmations of a candidate or a run did.
struct factor_tally {
  std::uint64_t reported = 0;    // result lines printed
  std::uint64_t unrecorded = 0;  // of those, lines that factors.txt did not get

  factor_tally& operator+=(const factor_tally& other) {
    reported += other.reported;
    unrecorded += other.unrecorded;
    return *this;
  }
};

// N = k*2^n+1 has a^(2^n) = b^(2^n) (mod N), 1 <= b < a. For every m from 1
// to n-1 with N | a^(2^m)+b^(2^m), and N a probable prime by GMP's test at
// 25 repetitions, prints the result line and appends it to factors.txt.
// Works with GMP integers only and shares nothing with the screen, so a
// wrong residue can cost time but never report a false factor.
factor_tally confirm_divisor(std::uint64_t k, std::uint32_t n, std::uint32_t a, std::uint32_t b);

// The result line for N = k*2^n+1 dividing a^(2^m)+b^(2^m), with its
// newline, as printed and as stored: "141*2^640+1 | 11^2^639+8^2^639",
// "891*2^664+1 | 6^2^662+1" (b = 1), "2^4+1 | 2^2^2+1" (k = 1). Returns the
// length written into line, which must hold result_line_capacity chars.
inline constexpr std::size_t result_line_capacity = 96;
std::size_t format_result_line(char* line, std::uint64_t k, std::uint32_t n, std::uint32_t a,
                               std::uint32_t b, std::uint32_t m);

// Appends the result line to factors.txt in the current directory (unless
// it is a line an earlier leg recorded, take_recorded_line), on disk
// before anything is shown, then blanks the progress line, prints the line
// on standard output and flushes it. Where the append fails, says so in one
// line on standard error, naming the file, the reason and the line, and
// returns false; the line stands on standard output either way. length is
// at most result_line_capacity.
bool report_factor(const char* line, std::size_t length);

}  // namespace sorvek
