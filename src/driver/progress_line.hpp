// The progress line "k=<k>, <percent>%, <rate> Mk/s" ended by a carriage
// return, so that the next text overwrites it on a terminal, and the k of
// the last one read back from a run's saved output.
#pragma once

#include <cstdint>
#include <string_view>

namespace sorvek {

// Prints the line for k, with the share of the range done and millions of
// k per second (twice the candidates per second), and flushes it.
void print_progress_line(std::uint64_t k, double percent, double mk_per_second);

// The k of the last progress line of text, which the search has reached; 0
// when text holds none yet.
std::uint64_t last_progress_k(std::string_view text);

}  // namespace sorvek
