// The result line of a factor, as printed and as stored in factors.txt,
// its report, and the test by which the range runner picks result lines out
// of a chunk's saved output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sorvek {

// The result line for N = k*2^n+1 dividing a^(2^m)+b^(2^m), with its
// newline: "141*2^640+1 | 11^2^639+8^2^639", "891*2^664+1 | 6^2^662+1"
// (b = 1), "2^4+1 | 2^2^2+1" (k = 1). Returns the length written into
// line, which must hold result_line_capacity chars.
inline constexpr std::size_t result_line_capacity = 96;
std::size_t format_result_line(char* line, std::uint64_t k, std::uint32_t n, std::uint32_t a,
                               std::uint32_t b, std::uint32_t m);

// Appends the result line to factors.txt in the current directory, on disk
// before anything is shown, then blanks the progress line, prints the line
// on standard output and flushes it. Where the append fails, says so in one
// line on standard error, naming the file, the reason and the line, and
// returns false; the line stands on standard output either way. length is
// at most result_line_capacity.
bool report_factor(const char* line, std::size_t length);

// Whether a line of output (without its newline) is a result line in the
// form format_result_line writes: it starts with a digit other than 0 and
// holds the separator " | ". The search's other lines never do.
bool looks_like_result_line(std::string_view line);

}  // namespace sorvek
