// The arithmetic path of a sorvek-any run, chosen as sorvek chooses its own
// (path_choice.hpp): the fastest path this CPU and operating system run, or
// the one SORVEK_PATH names, then the start-up self-check of the bands the
// range uses, falling back down the table. sorvek-any has the paths of
// sorvek's table whose candidate tests run on a scalar kernel (portable,
// mulx-adx); a path of the table that it lacks is refused before any work,
// so that a benchmark or a bug report never runs another path than the one
// it names.
#pragma once

#include "driver/command_line.hpp"
#include "driver/path_choice.hpp"

#include <cstdio>
#include <string>

namespace sorvek {

// Whether sorvek-any has the path's kernels for its bands.
bool any_has_path(const arith_path& path);

// The path that a SORVEK_PATH value (nullptr or empty when unset) asks for
// on a CPU and operating system running have; nullptr, with the one line to
// print, when it names no path, one sorvek-any lacks, or one have lacks.
path_request request_any_path(const char* sorvek_path, cpu_feature_set have);

// The first path from wanted down the table that sorvek-any has, this CPU
// runs and whose self-check results for range's bands
// (band_self_check_results) are the portable path's; a line on err for each
// that fails, as sorvek prints it, under sorvek-any's name.
const arith_path& checked_any_path(const arith_path& wanted, const search_range& range,
                                   std::FILE* err);

// The path of this run for an accepted range, from SORVEK_PATH and the
// self-check; nullptr after printing the rejection on standard error.
const arith_path* choose_any_path(const search_range& range);

}  // namespace sorvek
