// What one chunk's run of sorvek printed, read back from its saved standard
// output: the range it searched, its four summary counts and its result
// lines.
#pragma once

#include "driver/progress_line.hpp"
#include "driver/search_summary.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvek::range {

struct chunk_output {
  bool has_range = false;    // the start-up line "Searching k*2^n+1, first <= k <= last."
  std::uint32_t n = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool has_summary = false;  // all four summary lines, and their counts add up
  std::uint64_t total = 0;
  std::uint64_t removed_by_sieve = 0;
  std::uint64_t removed_by_prp = 0;
  std::uint64_t tested = 0;
  std::vector<std::string> result_lines;  // each with its newline

  // The counts of the summary as the search kept them, for summing over
  // chunks; no factor tally, which only the chunk's own run knew.
  search_counts counts() const;
};

// Reads the output of a run. A progress line and the blanking before a
// result line end in a carriage return and stand before the text that
// overwrites them on a terminal; only what follows a line's last carriage
// return is read.
chunk_output read_chunk_output(std::string_view text);

// last_progress_k, of driver/progress_line.hpp, reads how far a chunk has
// come.

}  // namespace sorvek::range
