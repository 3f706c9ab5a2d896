// sorvek-any's choice of path: sorvek's request and check (path_choice.hpp)
// with its own name, its paths, and the self-check of its bands.
#include "driver/any_path_choice.hpp"

#include "driver/search_limits.hpp"

#include <cstdlib>

namespace sorvek {

const path_offer any_offer = {any_limits.program, any_has_path};

path_request request_any_path(const char* sorvek_path, cpu_feature_set have) {
  return request_path(sorvek_path, have, any_offer);
}

const arith_path& checked_any_path(const arith_path& wanted, const search_range& range,
                                   std::FILE* err) {
  return checked_path(
      wanted, err, [&](const arith_path& p) { return band_self_check_results(p, range); },
      any_offer);
}

const arith_path* choose_any_path(const search_range& range) {
  const path_request request = request_any_path(std::getenv("SORVEK_PATH"));
  if (request.path == nullptr) {
    std::fprintf(stderr, "%s\n", request.rejection.c_str());
    return nullptr;
  }
  return &checked_any_path(*request.path, range, stderr);
}

}  // namespace sorvek
