// The counts of a search and the four summary lines that end its output,
// each "<percentage><label><count>).", the percentage as %6.2f:
//
//   100.00% total candidates (524288).
//    92.20% removed by sieve (483394).
//     7.35% removed by PRP test (38551).
//     0.45% tested (2343).
//
// The range runner reads each chunk's lines back with read_summary_line and
// prints the sum with print_summary: a label changed in one place changes
// both, so a chunk never looks cut short for a wording.
#pragma once

#include "candidate/factor_tally.hpp"

#include <cstdint>
#include <string_view>

namespace sorvek {

struct search_counts {
  std::uint64_t total;            // odd multipliers from k0' to k1'
  std::uint64_t sieve_survivors;  // k whose sieve bit was set
  std::uint64_t prp_count;        // k whose N passed the base-2 test
  factor_tally factors;           // result lines printed, and those not recorded

  // The counts of two ranges searched one after the other.
  search_counts& operator+=(const search_counts& other) {
    total += other.total;
    sieve_survivors += other.sieve_survivors;
    prp_count += other.prp_count;
    factors += other.factors;
    return *this;
  }
};

// The four summary lines, after a newline that ends a progress line.
void print_summary(const search_counts& counts);

// The summary's lines, in the order printed.
enum class summary_line { total, removed_by_sieve, removed_by_prp, tested };

// Which summary line line is (without its newline) and its count; false
// when it is none. The total's line must show 100.00; the others are known
// by their label and their count alone.
bool read_summary_line(std::string_view line, summary_line& which, std::uint64_t& count);

}  // namespace sorvek
