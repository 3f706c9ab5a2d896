// The choice of a run's arithmetic path. SORVEK_PATH is there for
// benchmarks, comparisons and bug reports; it may only pick a path that
// this machine runs, and the self-check still stands behind it.
#include "driver/path_choice.hpp"

#include "candidate/path_self_check.hpp"
#include "verify/shown_text.hpp"

#include <cstdlib>
#include <string_view>

namespace sorvek {

namespace {

// Applies the same two tests as request_path, CPU and offer, so that a rejection lists only paths
// this machine and program can use, in table order.
std::string names_of_paths_on(cpu_feature_set have, const path_offer& offer) {
  std::string names;
  for (const arith_path& p : arith_paths) {
    if (!path_runs_on(p, have) || !offer.has(p)) continue;
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return names;
}

}  // namespace

path_request request_path(const char* sorvek_path, cpu_feature_set have,
                          const path_offer& offer) {
  if (sorvek_path == nullptr || *sorvek_path == '\0') {
    // The scan runs to the end of the table and the last usable entry wins, so faster paths must
    // stand later in it; portable_path remains when no entry qualifies.
    const arith_path* fastest = &portable_path;
    for (const arith_path& p : arith_paths) {
      if (path_runs_on(p, have) && offer.has(p)) fastest = &p;
    }
    return {fastest, {}};
  }
  const arith_path* path = find_arith_path(sorvek_path);
  // Also false for an unknown name, which is why the message below tests path for null before it
  // looks at has.
  const bool has = path != nullptr && offer.has(*path);
  if (has && path_runs_on(*path, have)) return {path, {}};
  const std::string why = path == nullptr ? "names no arithmetic path"
                          : !has ? std::string("names a path ") + offer.program +
                                       " does not have yet"
                                 : "needs what this CPU or its operating system lacks";
  return {nullptr, std::string(offer.program) + ": SORVEK_PATH=" +
                       verify::shown_argument(sorvek_path) + " " + why +
                       "; the paths here are " + names_of_paths_on(have, offer)};
}

// A rejected SORVEK_PATH gives nullptr, never a fallback; a usable path that fails its self-check
// is instead replaced by one further down the table, so the result can differ from the path named.
const arith_path* choose_arith_path() {
  const path_request request = request_path(std::getenv("SORVEK_PATH"), cpu_features());
  if (request.path == nullptr) {
    std::fprintf(stderr, "%s\n", request.rejection.c_str());
    return nullptr;
  }
  return &checked_path(*request.path, stderr, self_check_residues);
}

}  // namespace sorvek
