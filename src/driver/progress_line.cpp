// print_progress_line, last_progress_k: the line opens with k_prefix and
// the digits of k, ended by progress_separator.
#include "driver/progress_line.hpp"

#include "driver/unsigned_number.hpp"

#include <cstdio>

namespace sorvek {

namespace {

constexpr std::string_view k_prefix = "k=";
constexpr std::string_view progress_separator = ", ";

}  // namespace

void print_progress_line(std::uint64_t k, double percent, double mk_per_second) {
  std::printf("%.*s%lu%.*s%.2f%%, %.2f Mk/s\r", static_cast<int>(k_prefix.size()),
              k_prefix.data(), k, static_cast<int>(progress_separator.size()),
              progress_separator.data(), percent, mk_per_second);
  std::fflush(stdout);
}

std::uint64_t last_progress_k(std::string_view text) {
  // A progress line starts the output's text or follows a newline or the
  // carriage return that ends the line before it.
  for (std::size_t at = text.rfind(k_prefix); at != text.npos;
       at = at == 0 ? text.npos : text.rfind(k_prefix, at - 1)) {
    if (at != 0 && text[at - 1] != '\r' && text[at - 1] != '\n') continue;
    const std::size_t end = text.find(progress_separator, at);
    if (end == text.npos) continue;
    const std::string_view digits = text.substr(at + k_prefix.size(), end - at - k_prefix.size());
    std::uint64_t k = 0;
    if (read_unsigned(digits, number_syntax::decimal, k) == number_reading::ok) return k;
  }
  return 0;
}

}  // namespace sorvek
