// SORVEK_PATH and the start-up self-check for sorvek-any, as sorvek has
// them (path_choice.hpp), over the paths built for its bands so far
// (any_has_path): the portable one and avx512-ifma. Unset or empty runs
// the fastest of those this CPU runs; a value naming another path of
// sorvek's table, or one this CPU lacks, is refused before any work, so
// that a benchmark or a bug report never runs another path than the one
// it names.
#pragma once

#include "arith/arith_path.hpp"
#include "driver/band_search.hpp"
#include "driver/path_choice.hpp"

namespace sorvek {

// sorvek-any's name and paths, for request_path and checked_path.
extern const path_offer any_offer;

// The path a SORVEK_PATH value (nullptr when unset) asks for on this CPU,
// or nullptr with the one line that refuses it.
path_request request_any_path(const char* sorvek_path);

// The first path from wanted down that passes the self-check of the
// range's bands, a line on standard error for each that fails.
const arith_path& checked_any_path(const arith_path& wanted, const range_bands& bands);

}  // namespace sorvek
