// Unsigned whole numbers read from text: the command line's arguments, the
// range runner's environment and the counts and exponents of the lines the
// programs read back. One digit loop serves every syntax, so that a value
// too large for 64 bits is caught the same way everywhere.
#pragma once

#include <cstdint>
#include <string_view>

namespace sorvek {

enum class number_syntax {
  decimal,    // digits 0-9 only
  c_literal,  // decimal, hexadecimal after 0x or 0X, or octal after a leading 0
};

enum class number_reading { ok, not_a_number, too_large };

// Reads all of text as one number: it must start with a digit and hold
// nothing but the digits of its syntax (no space, sign or suffix). A text
// that is not a number is that, whatever its size; value is set only when
// the reading is ok.
number_reading read_unsigned(std::string_view text, number_syntax syntax, std::uint64_t& value);

// Reads the decimal digits at the front of text and removes them; false,
// with text as it was, when it does not start with a digit or the digits
// pass 2^64-1.
bool take_decimal(std::string_view& text, std::uint64_t& value);

}  // namespace sorvek
