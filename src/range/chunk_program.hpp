// The program that searches each chunk of a range, as the engines start
// it: sorvek, or sorvek-any for a range outside sorvek's limits.
#pragma once

#include <string>

namespace sorvek::range {

struct chunk_program {
  std::string path;  // of the program on this machine
  std::string name;  // as messages name it, and the name of a copy shipped to ssh hosts
};

}  // namespace sorvek::range
