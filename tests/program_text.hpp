// The texts a run of sorvek prints, spelled out independently of the
// program, for tests that compare its standard output to the character.
#pragma once

#include <gmp.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sorvek::test_support {

// The limits, not-a-number and help texts for sorvek all begin with this text, so a changed
// character here, the final newline included, changes what each of them expects.
inline std::string usage_text() {
  return "Usage: sorvek k0 k1 n\n"
         "Searches for k*2^n+1, k0<=k<=k1, dividing a^2^m+b^2^m, 1<=b<a<=12, m<n.\n"
         "Limits: k0 <= k1 < 2^64, 2^640 < k0*2^n+1 <= k1*2^n+1 < 2^704.\n"
         "Any found factors will be appended to `factors.txt'.\n";
}

// sorvek-any's texts: its name and the limits 2^64 < N < 2^2048.
inline std::string any_usage_text() {
  return "Usage: sorvek-any k0 k1 n\n"
         "Searches for k*2^n+1, k0<=k<=k1, dividing a^2^m+b^2^m, 1<=b<a<=12, m<n.\n"
         "Limits: k0 <= k1 < 2^64, 2^64 < k0*2^n+1 <= k1*2^n+1 < 2^2048.\n"
         "Any found factors will be appended to `factors.txt'.\n";
}

// The whole usage text comes first and the line on the limits last, the same build as limits_text
// has for sorvek.
inline std::string any_limits_text() {
  return any_usage_text() + "k0,k1,n must satisfy 2^64 < k0*2^n+1 < k1*2^n+1 < 2^2048.\n";
}

inline std::string any_help_text() {
  return any_usage_text() +
         "k0, k1 and n are whole numbers: decimal, 0x hexadecimal or leading-0 octal.\n"
         "sorvek serves 577 <= n <= 703; sorvek-any every n from 1 to 2047, band by band.\n"
         "Exit status: 0 when the search ran to its end, every factor reached the file\n"
         "and standard output was written; 1 otherwise.\n"
         "  sorvek-any --help     prints this text.\n"
         "  sorvek-any --version  prints the version of sorvek-any and of GMP.\n"
         "See sorvek-any(1), sorvek(1), sorvek-verify(1) and sorvek-range(1).\n";
}

inline std::string any_version_text() {
  // SORVEK_PROJECT_VERSION has to be a string literal, since it is joined to its neighbours at
  // compile time. gmp_version is a pointer the GMP library supplies, so it is wrapped in a
  // std::string for + to work.
  return "sorvek-any " SORVEK_PROJECT_VERSION "\nGMP " + std::string(gmp_version) + "\n";
}

inline std::string limits_text() {
  return usage_text() + "k0,k1,n must satisfy 2^640 < k0*2^n+1 < k1*2^n+1 < 2^704.\n";
}

// The argument is echoed exactly as given, between a backquote and an apostrophe.
inline std::string not_a_number_text(const std::string& argument) {
  return usage_text() + "Not a number: `" + argument + "'.\n";
}

inline std::string help_text() {
  return usage_text() +
         "k0, k1 and n are whole numbers: decimal, 0x hexadecimal or leading-0 octal.\n"
         "Exit status: 0 when the search ran to its end, every factor reached the file\n"
         "and standard output was written; 1 otherwise.\n"
         "  sorvek --help     prints this text.\n"
         "  sorvek --version  prints the version of sorvek and of GMP.\n"
         "See sorvek(1), sorvek-verify(1) and sorvek-range(1).\n";
}

inline std::string version_text() {
  return "sorvek " SORVEK_PROJECT_VERSION "\nGMP " + std::string(gmp_version) + "\n";
}

// The start-up lines of a search whose moduli have `bits` bits, as "704"
// or "704- and 768".
inline std::string start_up_text(std::uint64_t first_k, std::uint64_t last_k, std::uint32_t n,
                                 const std::string& bits = "704") {
  // With both k at 20 digits and n at 10 the line has 79 characters, so 200 hold it without
  // truncation.
  char line[200];
  // Only bits varies here: "704- and 768" gives "704- and 768-bit". The sieve figures are
  // literals, so a different sieve length or prime count means editing this text; 262144 bits are
  // 32768 bytes, the 32 Kb shown.
  std::string text = "Version " SORVEK_PROJECT_VERSION ", using GMP " + std::string(gmp_version) +
                     " and " + bits + "-bit Montgomery multiplication.\n"
                     "Sieve length 262144 bits (32 Kb), sieving with 131072 primes 3-1742539.\n";
  std::snprintf(line, sizeof line, "Searching k*2^%" PRIu32 "+1, %" PRIu64 " <= k <= %" PRIu64 ".\n",
                n, first_k, last_k);
  return text + line;
}

// Result lines as the search prints them: each after 40 spaces and a
// carriage return that blank a progress line.
inline std::string factor_report_text(const std::vector<std::string>& lines) {
  // Nothing is added after a line, so each must bring its own newline. No lines give an empty
  // text.
  std::string text;
  for (const std::string& line : lines) text += std::string(40, ' ') + "\r" + line;
  return text;
}

// The counts must nest, probable_primes <= survivors <= total, or the unsigned differences wrap.
// For 1000, 50 and 2 the rows read 95.00% (950), 4.80% (48) and 0.20% (2), which together make up
// the total.
inline std::string summary_text(std::uint64_t total, std::uint64_t survivors,
                                std::uint64_t probable_primes) {
  auto percent = [total](std::uint64_t count) {
    // An empty search would divide 0 by 0 and print nan; it gives 0.00 in the three lower rows
    // instead, while the 100.00% of the first row is literal.
    return total == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(total);
  };
  char lines[400];
  // A width of six fits 100.00 and pads smaller values, so the percent signs line up with the
  // first row.
  std::snprintf(lines, sizeof lines,
                "\n100.00%% total candidates (%" PRIu64 ").\n"
                "%6.2f%% removed by sieve (%" PRIu64 ").\n"
                "%6.2f%% removed by PRP test (%" PRIu64 ").\n"
                "%6.2f%% tested (%" PRIu64 ").\n",
                total, percent(total - survivors), total - survivors,
                percent(survivors - probable_primes), survivors - probable_primes,
                percent(probable_primes), probable_primes);
  return lines;
}

}  // namespace sorvek::test_support
