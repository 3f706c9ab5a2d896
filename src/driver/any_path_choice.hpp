// SORVEK_PATH for sorvek-any, which has the portable path alone so far: the
// faster paths of sorvek's table (arith_path.hpp) are not built for its
// bands yet. Unset, empty or "portable" runs the portable arithmetic; any
// other value is refused before any work, so that a benchmark or a bug
// report never runs another path than the one it names.
#pragma once

#include <string>

namespace sorvek {

// The one line (without its newline) that refuses a SORVEK_PATH value, or
// an empty string when the value (nullptr when unset) runs the portable
// path.
std::string any_path_rejection(const char* sorvek_path);

}  // namespace sorvek
