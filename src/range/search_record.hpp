// The record of a range searched to its end: one line appended to
// searched.txt in the current directory, with the durable append of
// factors.txt, to send to a coordination table as proof of the search.
// Fields, separated by single spaces, in this fixed order:
//   searched VERSION PATH N K0 K1 TOTAL BY_SIEVE BY_PRP TESTED FACTORS WALL CPU DATE
// PATH is SORVEK_PATH, or "fastest" when it is not set; K0 and K1 are k0'
// and k1'; the four counts are the summary's (total candidates, removed by
// sieve, removed by PRP test, tested: TOTAL is the sum of the other three);
// FACTORS is the number of
// result lines; WALL is the seconds from the first chunk's start to the last
// one's end, CPU the sum of the chunks' run times, in seconds, each with
// three decimals; DATE is when the line was written, UTC, as
// 2026-12-25T23:59:59Z.
#pragma once

#include "driver/command_line.hpp"
#include "range/work_folder.hpp"

#include <map>
#include <string>
#include <vector>

namespace sorvek::range {

inline constexpr const char* searched_file_name = "searched.txt";

// The line of the range, every chunk done; jobs: each chunk's last attempt.
std::string search_record_line(const search_range& range, const std::vector<chunk_state>& states,
                               const std::map<std::uint64_t, job_attempt>& jobs);

// Appends line to searched.txt once per work folder: the folder's file
// `recorded' says it was, whatever stops or kills a run on the way. False,
// with a message on standard error, when the line could not be appended.
bool record_search(const std::string& folder, const std::string& line);

}  // namespace sorvek::range
