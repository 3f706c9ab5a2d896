// any_path_rejection: worded as sorvek's refusal of a path (path_choice.cpp),
// naming the paths this program has.
#include "driver/any_path_choice.hpp"

#include "arith/arith_path.hpp"
#include "driver/search_limits.hpp"
#include "verify/shown_text.hpp"

#include <cstring>

namespace sorvek {

std::string any_path_rejection(const char* sorvek_path) {
  if (sorvek_path == nullptr || *sorvek_path == '\0') return {};
  if (std::strcmp(sorvek_path, portable_path.name) == 0) return {};
  const std::string why = find_arith_path(sorvek_path) == nullptr
                              ? "names no arithmetic path"
                              : std::string("names a path ") + any_limits.program +
                                    " does not have yet";
  return std::string(any_limits.program) + ": SORVEK_PATH=" +
         verify::shown_argument(sorvek_path) + " " + why + "; the paths here are " +
         portable_path.name;
}

}  // namespace sorvek
