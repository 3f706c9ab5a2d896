// read_unsigned, take_decimal: v = 10v + d (or 16v, 8v) digit by digit,
// refused as soon as the next step would pass 2^64-1.
#include "driver/unsigned_number.hpp"

namespace sorvek {

namespace {

// The value of c as a digit of base, or base itself when it is none.
unsigned digit_value(char c, unsigned base) {
  unsigned d = base;
  if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a') + 10;
  if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A') + 10;
  return d < base ? d : base;
}

// How many digits of base text starts with; value holds them when they fit
// in 64 bits, and fits says whether they do.
std::size_t scan_digits(std::string_view text, unsigned base, std::uint64_t& value, bool& fits) {
  value = 0;
  fits = true;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const unsigned d = digit_value(text[i], base);
    if (d == base) break;
    if (value > (UINT64_MAX - d) / base) fits = false;
    value = value * base + d;
  }
  return i;
}

}  // namespace

number_reading read_unsigned(std::string_view text, number_syntax syntax, std::uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return number_reading::not_a_number;
  unsigned base = 10;
  if (syntax == number_syntax::c_literal && text[0] == '0' && text.size() > 1) {
    const bool hex = text[1] == 'x' || text[1] == 'X';
    base = hex ? 16 : 8;
    text.remove_prefix(hex ? 2 : 1);
    if (text.empty()) return number_reading::not_a_number;  // "0x" alone
  }
  std::uint64_t v = 0;
  bool fits = true;
  if (scan_digits(text, base, v, fits) != text.size()) return number_reading::not_a_number;
  if (!fits) return number_reading::too_large;
  value = v;
  return number_reading::ok;
}

bool take_decimal(std::string_view& text, std::uint64_t& value) {
  std::uint64_t v = 0;
  bool fits = true;
  const std::size_t length = scan_digits(text, 10, v, fits);
  if (length == 0 || !fits) return false;
  value = v;
  text.remove_prefix(length);
  return true;
}

}  // namespace sorvek
