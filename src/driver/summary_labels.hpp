// The words of the summary's four lines, shared by the search that prints
// them and the range runner that reads a chunk's summary back: a label
// changed in one and not the other would make every chunk look cut short.
// Each line is "<percentage><label><count>).", the percentage as %6.2f.
#pragma once

namespace sorvek {

inline constexpr const char* total_label = "% total candidates (";
inline constexpr const char* removed_by_sieve_label = "% removed by sieve (";
inline constexpr const char* removed_by_prp_label = "% removed by PRP test (";
inline constexpr const char* tested_label = "% tested (";

// The total's line always shows the whole: "100.00% total candidates (...)".
inline constexpr const char* total_percentage = "100.00";

}  // namespace sorvek
