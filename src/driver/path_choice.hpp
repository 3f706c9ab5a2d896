// The arithmetic path of a run: the fastest this CPU and operating system
// run, or the one SORVEK_PATH names, then the start-up self-check.
#pragma once

#include "arith/arith_path.hpp"
#include "arith/residue704.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvek {

// The path that a SORVEK_PATH value (nullptr or empty when unset) asks for
// on a CPU and operating system running have; nullptr, with the message
// to print, when it names no path or one that have lacks.
struct path_request {
  const arith_path* path;
  std::string rejection;  // one line, without its newline
};
path_request request_path(const char* sorvek_path, cpu_feature_set have);

// The first path, from wanted down the table, that usable admits and that
// passes its self-check; for each path that fails, one line on err, from
// program, naming it and the path tried next. The portable path is the
// reference and is never checked against itself.
const arith_path& first_passing_path(const arith_path& wanted, std::FILE* err,
                                     std::string_view program,
                                     bool (*usable)(const arith_path&),
                                     const std::function<bool(const arith_path&)>& passes);

// What a path computes in the self-check (self_check_residues).
using self_check_fn = std::vector<residue704> (*)(const arith_path&);

// The first path, from wanted down the table, that this CPU runs and whose
// self-check results are the portable path's; for each path that fails,
// one line on err naming it and the path tried next. The portable path is
// the reference and is never checked against itself.
const arith_path& checked_path(const arith_path& wanted, std::FILE* err,
                               self_check_fn results_of);

// The path of this run, from SORVEK_PATH and the self-check; nullptr after
// printing the rejection on standard error.
const arith_path* choose_arith_path();

}  // namespace sorvek
