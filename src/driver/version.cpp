// version: SORVEK_VERSION, which the build defines for this file only, so
// that a new version rebuilds one file.
#include "driver/version.hpp"

#ifndef SORVEK_VERSION
#error "SORVEK_VERSION comes from project() in CMakeLists.txt"
#endif

namespace sorvek {

const char version[] = SORVEK_VERSION;

}  // namespace sorvek
