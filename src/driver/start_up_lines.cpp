// The start-up lines, printed with the figures of config.hpp and
// band_limits.hpp, and the "Searching" line read back by the same pieces
// of text that print it.
#include "driver/start_up_lines.hpp"

#include "arith/band_limits.hpp"
#include "config.hpp"
#include "driver/unsigned_number.hpp"
#include "driver/version.hpp"

#include <cstdio>

namespace sorvek {

namespace {

// searching_text is these pieces around n, k0 and k1.
constexpr std::string_view searching_prefix = "Searching k*2^";
constexpr std::string_view after_n = "+1, ";
constexpr std::string_view between_k = " <= k <= ";

// Removes expected from the front of text only when it is there, so calls can be chained with &&
// and each goes on where the last one stopped.
bool take(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

}  // namespace

void print_version_line(const char* gmp_version) {
  print_version_line(gmp_version, band_high_bits, band_high_bits);
}

void print_version_line(const char* gmp_version, std::uint32_t low_bits,
                        std::uint32_t high_bits) {
  // The format string adds the last "-bit", so 640 and 704 become "640- and 704-bit", and equal
  // sizes are named once.
  const std::string bands = low_bits == high_bits
                                ? std::to_string(high_bits)
                                : std::to_string(low_bits) + "- and " + std::to_string(high_bits);
  std::printf("Version %s, using GMP %s and %s-bit Montgomery multiplication.\n", version,
              gmp_version, bands.c_str());
}

void print_sieve_line(std::uint32_t largest_prime) {
  // Eight bits to a byte and 1024 bytes to a Kb: 262144 bits make 32 Kb.
  std::printf("Sieve length %d bits (%d Kb), sieving with %d primes 3-%u.\n",
              static_cast<int>(block_bits), static_cast<int>(block_bits / 8 / 1024),
              static_cast<int>(sieve_prime_count), largest_prime);
}

std::string searching_text(const search_range& range) {
  return std::string(searching_prefix) + std::to_string(range.n) + std::string(after_n) +
         std::to_string(range.k0) + std::string(between_k) + std::to_string(range.k1);
}

void print_searching_line(const search_range& range) {
  std::printf("%s.\n", searching_text(range).c_str());
}

std::optional<search_range> read_searching_line(std::string_view line) {
  // take_decimal fills 64 bits, so n is read wide and compared with UINT32_MAX before it is
  // narrowed; otherwise 4294967296 would turn into 0.
  std::uint64_t n = 0;
  search_range range{};
  // The pieces must be taken in the order searching_text writes them. From "Searching k*2^640+1, 1
  // <= k <= 1048575." the steps take 640, 1 and 1048575 and leave ".", so a missing period or
  // extra text after it is refused. The parameter is a copy of the view, so the caller's line
  // stays whole.
  if (!take(line, searching_prefix) || !take_decimal(line, n) || n > UINT32_MAX ||
      !take(line, after_n) || !take_decimal(line, range.k0) || !take(line, between_k) ||
      !take_decimal(line, range.k1) || line != ".") {
    return std::nullopt;
  }
  range.n = static_cast<std::uint32_t>(n);
  return range;
}

}  // namespace sorvek
