// The one reader of numbers: a table of edges (the prefixes, 2^64-1 and
// 2^64 in each base, signs, spaces and suffixes), then the C-literal syntax
// against strtoull, the reader the command line used before, on every short
// text over the characters that matter.
#include "driver/unsigned_number.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

namespace sorvek {
namespace {

// One text, the syntax to read it in and the reading expected. For a failed reading the value
// column is not compared.
struct number_case {
  const char* text;
  number_syntax syntax;
  number_reading reading;
  std::uint64_t value;  // when ok
};

constexpr auto dec = number_syntax::decimal;
constexpr auto lit = number_syntax::c_literal;
constexpr auto ok = number_reading::ok;
constexpr auto nan = number_reading::not_a_number;
constexpr auto big = number_reading::too_large;

// The same digits can differ by syntax: "010" is 10 as a decimal and 8 as a literal, and "08" is
// no literal since 8 is not an octal digit. Leading zeros do not count towards too_large, and a
// stray character outranks it: the long run of nines ending in x is not_a_number.
const number_case number_cases[] = {
    {"0", dec, ok, 0},
    {"0", lit, ok, 0},
    {"007", dec, ok, 7},
    {"007", lit, ok, 7},
    {"010", dec, ok, 10},
    {"010", lit, ok, 8},
    {"08", lit, nan, 0},
    {"0x1F", lit, ok, 31},
    {"0X1f", lit, ok, 31},
    {"0x1F", dec, nan, 0},
    {"0x", lit, nan, 0},
    {"0xg", lit, nan, 0},
    {"00x5", lit, nan, 0},
    {"18446744073709551615", dec, ok, UINT64_MAX},
    {"18446744073709551615", lit, ok, UINT64_MAX},
    {"18446744073709551616", dec, big, 0},
    {"18446744073709551616", lit, big, 0},
    {"0000000000000000000000018446744073709551615", dec, ok, UINT64_MAX},
    {"99999999999999999999999999", dec, big, 0},
    {"99999999999999999999999999x", dec, nan, 0},
    {"0xffffffffffffffff", lit, ok, UINT64_MAX},
    {"0x10000000000000000", lit, big, 0},
    {"01777777777777777777777", lit, ok, UINT64_MAX},
    {"02000000000000000000000", lit, big, 0},
    {"", dec, nan, 0},
    {" 1", dec, nan, 0},
    {"1 ", lit, nan, 0},
    {"+1", lit, nan, 0},
    {"-1", lit, nan, 0},
    {"1e3", dec, nan, 0},
    {"12\n", dec, nan, 0},
};

TEST(UnsignedNumber, ReadsTheEdgesOfEachSyntax) {
  for (const number_case& c : number_cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\", " + (c.syntax == dec ? "decimal" : "literal"));
    // A marker that no row expects as its value: a failed reading must leave it as it was.
    std::uint64_t value = 12345;
    EXPECT_EQ(read_unsigned(c.text, c.syntax, value), c.reading);
    EXPECT_EQ(value, c.reading == ok ? c.value : 12345);
  }
}

// strtoull in base 0, after the check that the text starts with a digit.
number_reading by_strtoull(const std::string& text, std::uint64_t& value) {
  // strtoull alone would skip leading spaces and take a sign, turning "-1" into 2^64-1, and would
  // read an empty text as 0.
  if (text.empty() || text[0] < '0' || text[0] > '9') return nan;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would pass
  // for a new one.
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // Tested before the overflow, so that a number both too large and followed by other characters
  // is not_a_number, as in the table.
  if (*end != '\0') return nan;
  if (errno == ERANGE) return big;
  value = v;
  return ok;
}

TEST(UnsignedNumber, ReadsCLiteralsAsStrtoullDoes) {
  // A fixed seed, with mt19937 and plain remainders, gives the same texts on each run and with
  // each standard library.
  const unsigned seed = 20261225;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Four of the 16 characters are 0, so a quarter of the draws are zeros and the octal and 0x
  // prefixes come up often.
  const std::string alphabet = "00001789afFxX+- ";
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    // Up to 24 characters, so that some pass 2^64 in every base.
    const int length = static_cast<int>(random() % 25);
    for (int j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
    std::uint64_t expected = 0;
    std::uint64_t got = 0;
    const number_reading reading = by_strtoull(text, expected);
    // Fatal, so the first text on which the two readers differ ends the test and is shown.
    ASSERT_EQ(read_unsigned(text, lit, got), reading) << '"' << text << '"';
    if (reading == ok) {
      ASSERT_EQ(got, expected) << '"' << text << '"';
    }
  }
}

// take_decimal moves the view past the digits it reads: "123abc" gives 123 and leaves "abc". When
// it fails, the view and the value both stay as they were; for 2^64 followed by a plus sign, no
// shorter run of digits that would fit is taken.
TEST(UnsignedNumber, TakesTheDigitsAtTheFrontOrLeavesTheText) {
  struct take_case {
    const char* text;
    bool taken;
    std::uint64_t value;
    const char* rest;
  };
  const take_case cases[] = {
      {"123abc", true, 123, "abc"},
      {"0", true, 0, ""},
      {"18446744073709551615+", true, UINT64_MAX, "+"},
      {"18446744073709551616+", false, 0, "18446744073709551616+"},
      {"x12", false, 0, "x12"},
      {"", false, 0, ""},
  };
  for (const take_case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view text = c.text;
    std::uint64_t value = 7;
    EXPECT_EQ(take_decimal(text, value), c.taken);
    EXPECT_EQ(value, c.taken ? c.value : 7);
    EXPECT_EQ(text, c.rest);
  }
}

}  // namespace
}  // namespace sorvek
