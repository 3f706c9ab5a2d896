// A result line, "k*2^n+1 | a^2^m+b^2^m" or "k*2^n+1 | a^2^m+1" (and
// "2^n+1 | ..." for k = 1), read back from text for an independent check.
// Nothing here is shared with the code that writes the line: it is read by
// its own rules, so that a fault in the writing cannot hide in the reading.
// Only the digits go through the programs' one reader of numbers.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvek::verify {

// The claim a result line makes: the prime N = k*2^n+1 divides
// a^(2^m)+b^(2^m); b = 1 for the one-base form a^(2^m)+1.
// 1 <= b < a; k >= 1 of any size.
struct result_claim {
  std::string k;  // decimal digits, no leading zero
  std::uint32_t n;
  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t m;
};

// The claim of a line written exactly as the search writes it (without its
// newline): decimal numbers without sign or leading zero, n, a, b, m below
// 2^32, "2^n+1" for k = 1 and never "1*2^n+1", "+1" for b = 1 and never
// "+1^2^m", both exponents of the two-base form equal, and 1 <= b < a.
// Anything else, trailing text included, gives no claim.
std::optional<result_claim> read_result_line(std::string_view line);

// The divided number in the notation of the public factor tables:
// xGF(m,a,b) for b > 1; for b = 1, F(m) for a = 2, F(m+1) for a = 4
// (4^(2^m) = 2^(2^(m+1))), and GF(m,a) otherwise.
std::string table_notation(const result_claim& claim);

}  // namespace sorvek::verify
