// What sorvek and sorvek-any do before and around their search: the
// signals a run must survive, --help and --version, the judgement of the
// command line and its refusal, and the one line for a search that runs
// out of memory.
#pragma once

#include "driver/command_line.hpp"
#include "driver/search_limits.hpp"

namespace sorvek {

// The search of an accepted range, from the choice of path to the summary;
// its exit status. An allocation that fails throws std::bad_alloc.
using range_search = int (*)(const search_range& range);

// The exit status of the program of limits run with argc and argv.
int run_search_program(int argc, char** argv, const search_limits& limits, range_search search);

}  // namespace sorvek
