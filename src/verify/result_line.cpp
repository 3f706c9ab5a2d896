// read_result_line: a strict reader of the result-line grammar
//
//   line      = candidate " | " number
//   candidate = "2^" n "+1" | k "*2^" n "+1"          (k >= 2)
//   number    = a "^2^" m "+1" | a "^2^" m "+" b "^2^" m   (1 < b < a)
//
// with every number in decimal, without sign or leading zero. Strict,
// because a line that the search did not write exactly so has been altered,
// and a check of what it was meant to say would be a guess.
#include "verify/result_line.hpp"

#include "driver/unsigned_number.hpp"

namespace sorvek::verify {

namespace {

// Reads the decimal digits at the front of text, which must not start with
// 0 (unless the number is 0 itself, which no field allows).
std::optional<std::string_view> take_digits(std::string_view& text) {
  std::size_t length = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
  if (length == 0 || text[0] == '0') return std::nullopt;
  const std::string_view digits = text.substr(0, length);
  text.remove_prefix(length);
  return digits;
}

std::optional<std::uint32_t> take_u32(std::string_view& text) {
  auto digits = take_digits(text);
  std::uint64_t value = 0;
  if (!digits || !take_decimal(*digits, value) || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool take(std::string_view& text, std::string_view expected) {
  if (text.substr(0, expected.size()) != expected) return false;
  text.remove_prefix(expected.size());
  return true;
}

}  // namespace

std::optional<result_claim> read_result_line(std::string_view line) {
  result_claim claim{"1", 0, 0, 1, 0};
  if (!take(line, "2^")) {
    const auto k = take_digits(line);
    if (!k || *k == "1" || !take(line, "*2^")) return std::nullopt;
    claim.k = std::string(*k);
  }
  const auto n = take_u32(line);
  if (!n || !take(line, "+1 | ")) return std::nullopt;
  claim.n = *n;

  const auto a = take_u32(line);
  if (!a || !take(line, "^2^")) return std::nullopt;
  const auto m = take_u32(line);
  if (!m || !take(line, "+")) return std::nullopt;
  claim.a = *a;
  claim.m = *m;
  if (line == "1") return claim.a >= 2 ? std::optional(claim) : std::nullopt;

  const auto b = take_u32(line);
  if (!b || *b == 1 || !take(line, "^2^")) return std::nullopt;
  const auto second_m = take_u32(line);
  if (!second_m || *second_m != claim.m || !line.empty() || *b >= claim.a) return std::nullopt;
  claim.b = *b;
  return claim;
}

std::string table_notation(const result_claim& claim) {
  const std::string m = std::to_string(claim.m);
  const std::string a = std::to_string(claim.a);
  if (claim.b != 1) return "xGF(" + m + "," + a + "," + std::to_string(claim.b) + ")";
  if (claim.a == 2) return "F(" + m + ")";
  if (claim.a == 4) return "F(" + std::to_string(std::uint64_t{claim.m} + 1) + ")";
  return "GF(" + m + "," + a + ")";
}

}  // namespace sorvek::verify
