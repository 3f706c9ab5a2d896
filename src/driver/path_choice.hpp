// The arithmetic path of a run: the fastest this CPU and operating system
// run, or the one SORVEK_PATH names, then the start-up self-check.
#pragma once

#include "arith/arith_path.hpp"
#include "arith/residue704.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace sorvek {

// The paths a program has of the table, and its name in its messages:
// sorvek has every path; sorvek-any those built for its bands so far.
struct path_offer {
  const char* program;
  bool (*has)(const arith_path&);
};
inline bool every_path(const arith_path&) { return true; }
inline constexpr path_offer sorvek_offer = {"sorvek", every_path};

// The path that a SORVEK_PATH value (nullptr or empty when unset) asks for
// on a CPU and operating system running have: the fastest of the offer's
// when unset; nullptr, with the message to print, when it names no path,
// one the program does not have, or one that have lacks.
struct path_request {
  const arith_path* path;
  std::string rejection;  // one line, without its newline
};
path_request request_path(const char* sorvek_path, cpu_feature_set have,
                          const path_offer& offer = sorvek_offer);

// The first path, from wanted down the table, that this CPU runs, the offer
// has, and that passes(path) admits; for each path that fails, one line on
// err naming it and the path tried next. The portable path is the
// reference and is never checked itself.
template <class passes_fn>
const arith_path& first_passing_path(const arith_path& wanted, std::FILE* err, passes_fn&& passes,
                                     const path_offer& offer = sorvek_offer) {
  // A table of one entry (a portable-only build) has nothing to check.
  if (arith_path_count == 1 || &wanted == &portable_path) return portable_path;
  const auto usable = [&](const arith_path& p) { return path_runs_here(p) && offer.has(p); };
  for (std::size_t i = path_index(wanted); i > 0; --i) {
    const arith_path& p = arith_paths[i];
    if (!usable(p)) continue;
    if (passes(p)) return p;
    std::size_t next = i - 1;
    while (next > 0 && !usable(arith_paths[next])) --next;
    std::fprintf(err, "%s: the %s arithmetic failed its self-check; using %s\n", offer.program,
                 p.name, arith_paths[next].name);
  }
  return portable_path;
}

// first_passing_path where a path passes when its self-check results
// (results_of(path), of any type with ==) are the portable path's.
template <class results_fn>
const arith_path& checked_path(const arith_path& wanted, std::FILE* err, results_fn&& results_of,
                               const path_offer& offer = sorvek_offer) {
  using results = decltype(results_of(portable_path));
  std::optional<results> reference;
  return first_passing_path(
      wanted, err,
      [&](const arith_path& p) {
        if (!reference) reference = results_of(portable_path);
        return results_of(p) == *reference;
      },
      offer);
}

// The path of this run, from SORVEK_PATH and the self-check; nullptr after
// printing the rejection on standard error.
const arith_path* choose_arith_path();

}  // namespace sorvek
