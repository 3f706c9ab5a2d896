// SORVEK_PATH and the start-up self-check for sorvek-any, as sorvek has
// them (path_choice.hpp), over the paths built for its bands so far
// (any_has_path). Unset or empty runs the fastest of those this CPU runs;
// a value naming another path of sorvek's table, or one this CPU lacks, is
// refused before any work, so that a benchmark or a bug report never runs
// another path than the one it names.
#pragma once

#include "arith/arith_path.hpp"
#include "driver/band_search.hpp"
#include "driver/command_line.hpp"
#include "driver/path_choice.hpp"

#include <cstdio>

namespace sorvek {

// sorvek-any's name and paths, for request_path and checked_path.
extern const path_offer any_offer;

// The path a SORVEK_PATH value (nullptr when unset) asks for on a CPU and
// operating system running have, or nullptr with the one line that
// refuses it.
path_request request_any_path(const char* sorvek_path, cpu_feature_set have = cpu_features());

// The first path from wanted down whose self-check of the bands the range
// uses (band_self_check_results) is the portable path's, a line on err for
// each that fails.
const arith_path& checked_any_path(const arith_path& wanted, const search_range& range,
                                   std::FILE* err);

// The path of this run from SORVEK_PATH and the self-check; nullptr after
// printing the refusal on standard error.
const arith_path* choose_any_path(const search_range& range);

}  // namespace sorvek
