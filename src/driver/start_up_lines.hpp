// The three lines a run of sorvek opens with, and the reading back of the
// third, which the range runner takes from each chunk's saved output:
//
//   Version 1.0.8, using GMP 6.3.0 and 704-bit Montgomery multiplication.
//   Sieve length 262144 bits (32 Kb), sieving with 131072 primes 3-1742539.
//   Searching k*2^640+1, 1 <= k <= 1048575.
#pragma once

#include "driver/command_line.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvek {

// The first line, naming the version of GMP the program runs with.
void print_version_line(const char* gmp_version);

// The first line of a search whose candidates lie in the bands of
// low_bits- and high_bits-bit moduli: "B-bit" for one band, as sorvek's
// line, or "B1- and B2-bit" for two.
void print_version_line(const char* gmp_version, std::uint32_t low_bits,
                        std::uint32_t high_bits);

// The second line: the sizes of the fixed sieve and its largest prime.
void print_sieve_line(std::uint32_t largest_prime);

// "Searching k*2^n+1, k0 <= k <= k1", without the period that ends sorvek's
// line: the range runner goes on with its chunks and work folder.
std::string searching_text(const search_range& range);

// The third line, searching_text and ".\n".
void print_searching_line(const search_range& range);

// The range of a line that is searching_text and "." exactly (without its
// newline); nothing for any other line.
std::optional<search_range> read_searching_line(std::string_view line);

}  // namespace sorvek
