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

std::string names_of_paths_on(cpu_feature_set have) {
  std::string names;
  for (const arith_path& p : arith_paths) {
    if (!path_runs_on(p, have)) continue;
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return names;
}

}  // namespace

path_request request_path(const char* sorvek_path, cpu_feature_set have) {
  if (sorvek_path == nullptr || *sorvek_path == '\0') return {&fastest_arith_path(have), {}};
  const arith_path* path = find_arith_path(sorvek_path);
  if (path != nullptr && path_runs_on(*path, have)) return {path, {}};
  const std::string why =
      path == nullptr ? "names no arithmetic path" : "needs what this CPU or its operating system lacks";
  return {nullptr, "sorvek: SORVEK_PATH=" + verify::shown_argument(sorvek_path) + " " + why +
                       "; the paths here are " + names_of_paths_on(have)};
}

const arith_path& first_passing_path(const arith_path& wanted, std::FILE* err,
                                     std::string_view program,
                                     bool (*usable)(const arith_path&),
                                     const std::function<bool(const arith_path&)>& passes) {
  // A table of one entry (a portable-only build) has nothing to check.
  if (arith_path_count == 1 || &wanted == &portable_path) return portable_path;
  for (std::size_t i = path_index(wanted); i > 0; --i) {
    const arith_path& p = arith_paths[i];
    if (!usable(p)) continue;
    if (passes(p)) return p;
    std::size_t next = i - 1;
    while (next > 0 && !usable(arith_paths[next])) --next;
    std::fprintf(err, "%.*s: the %s arithmetic failed its self-check; using %s\n",
                 static_cast<int>(program.size()), program.data(), p.name,
                 arith_paths[next].name);
  }
  return portable_path;
}

const arith_path& checked_path(const arith_path& wanted, std::FILE* err,
                               self_check_fn results_of) {
  std::vector<residue704> reference;
  return first_passing_path(wanted, err, "sorvek", path_runs_here, [&](const arith_path& p) {
    if (reference.empty()) reference = results_of(portable_path);
    return results_of(p) == reference;
  });
}

const arith_path* choose_arith_path() {
  const path_request request = request_path(std::getenv("SORVEK_PATH"), cpu_features());
  if (request.path == nullptr) {
    std::fprintf(stderr, "%s\n", request.rejection.c_str());
    return nullptr;
  }
  return &checked_path(*request.path, stderr, self_check_residues);
}

}  // namespace sorvek
