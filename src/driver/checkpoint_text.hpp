// The text of a checkpoint file, as written and as read back strictly:
// the state at a block boundary of one search. The range runner reads its
// chunks' files with it; sorvek writes and resumes from them
// (driver/checkpoint.hpp).
//
// FILE is a few key=value lines in a fixed order, the last a 64-bit FNV-1a
// checksum of all before it:
//
//   sorvek checkpoint
//   version=1.0.8
//   n=642
//   k0=1
//   k1=3999999
//   next_k=2097153          first k not yet searched, k0' + i*block_k_span
//   sieve_survivors=81835   the counts of k0' to next_k-2
//   prp_count=4518
//   factors=3               result lines printed
//   unrecorded=0            of those, lines factors.txt did not get
//   factors_offset=88       size of factors.txt when FILE was written
//   checksum=58c12ea40df7c224
#pragma once

#include "candidate/factor_tally.hpp"
#include "driver/command_line.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvek {

struct checkpoint_state {
  search_range range;
  std::uint64_t next_k = 0;
  std::uint64_t sieve_survivors = 0;
  std::uint64_t prp_count = 0;
  factor_tally factors;
  std::uint64_t factors_offset = 0;
};

// The file's text for s, checksum included.
std::string format_checkpoint(const checkpoint_state& s);

enum class checkpoint_fault {
  none,
  truncated,      // no newline at the end, or no checksum line
  corrupt,        // the checksum does not match, or a line is not what a checkpoint holds
  other_version,  // written by another version of sorvek
  other_search,   // written for another range or n
};

struct checkpoint_reading {
  checkpoint_fault fault = checkpoint_fault::none;
  checkpoint_state state;  // valid when fault is none
  std::string why;         // when refused: the rest of the sentence "FILE ..."
};

// Reads the text of a checkpoint for the search `search`. A checkpoint
// passes only when its next_k is a block boundary within the range and its
// counts could come from searching k0' to next_k-2.
checkpoint_reading parse_checkpoint(std::string_view text, const search_range& search);

}  // namespace sorvek
