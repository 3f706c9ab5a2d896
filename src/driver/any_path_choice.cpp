// sorvek-any's choice of path: sorvek's request and check (path_choice.hpp)
// with its own name, its paths, and the self-check of its bands.
#include "driver/any_path_choice.hpp"

#include "driver/search_limits.hpp"

#include <cstdio>

namespace sorvek {

const path_offer any_offer = {any_limits.program, any_has_path};

path_request request_any_path(const char* sorvek_path) {
  return request_path(sorvek_path, cpu_features(), any_offer);
}

const arith_path& checked_any_path(const arith_path& wanted, const range_bands& bands) {
  return checked_path(
      wanted, stderr, [&](const arith_path& p) { return band_self_check_results(p, bands); },
      any_offer);
}

}  // namespace sorvek
