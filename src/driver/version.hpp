// The version of the programs, as every one of them prints it: the one of
// project() in CMakeLists.txt, handed to version.cpp alone.
#pragma once

namespace sorvek {

extern const char version[];

}  // namespace sorvek
