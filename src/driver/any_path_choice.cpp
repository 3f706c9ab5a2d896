// The choice of sorvek-any's path, worded as sorvek's (path_choice.cpp)
// under its own name.
#include "driver/any_path_choice.hpp"

#include "driver/band_search.hpp"
#include "driver/search_limits.hpp"
#include "verify/shown_text.hpp"

#include <cstdlib>

namespace sorvek {

namespace {

bool any_runs_here(const arith_path& path) { return any_has_path(path) && path_runs_here(path); }

std::string names_of_any_paths_on(cpu_feature_set have) {
  std::string names;
  for (const arith_path& p : arith_paths) {
    if (!any_has_path(p) || !path_runs_on(p, have)) continue;
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return names;
}

}  // namespace

// The batch engines (arith/batch) are not written for the bands yet.
bool any_has_path(const arith_path& path) { return path.use.engine == batch_engine::none; }

path_request request_any_path(const char* sorvek_path, cpu_feature_set have) {
  const arith_path* path = nullptr;
  if (sorvek_path == nullptr || *sorvek_path == '\0') {
    for (const arith_path& p : arith_paths) {
      if (any_has_path(p) && path_runs_on(p, have)) path = &p;
    }
    return {path, {}};
  }
  path = find_arith_path(sorvek_path);
  if (path != nullptr && any_has_path(*path) && path_runs_on(*path, have)) return {path, {}};
  const std::string why = path == nullptr ? "names no arithmetic path"
                          : !any_has_path(*path)
                              ? std::string("names a path ") + any_limits.program +
                                    " does not have yet"
                              : "needs what this CPU or its operating system lacks";
  return {nullptr, std::string(any_limits.program) + ": SORVEK_PATH=" +
                       verify::shown_argument(sorvek_path) + " " + why + "; the paths here are " +
                       names_of_any_paths_on(have)};
}

const arith_path& checked_any_path(const arith_path& wanted, const search_range& range,
                                   std::FILE* err) {
  std::vector<mp_limb_t> reference;
  return first_passing_path(wanted, err, any_limits.program, any_runs_here,
                            [&](const arith_path& p) {
                              if (reference.empty()) {
                                reference = band_self_check_results(portable_path, range);
                              }
                              return band_self_check_results(p, range) == reference;
                            });
}

const arith_path* choose_any_path(const search_range& range) {
  const path_request request = request_any_path(std::getenv("SORVEK_PATH"), cpu_features());
  if (request.path == nullptr) {
    std::fprintf(stderr, "%s\n", request.rejection.c_str());
    return nullptr;
  }
  return &checked_any_path(*request.path, range, stderr);
}

}  // namespace sorvek
