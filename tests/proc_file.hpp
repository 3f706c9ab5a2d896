// A file of /proc read whole without throwing: a process that ends between
// the open and the read fails the read with ESRCH, which a stream turns
// into an exception; here it reads as empty or cut short.
#pragma once

#include <cstdio>
#include <string>

namespace sorvek::test_support {

inline std::string read_proc_file(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

}  // namespace sorvek::test_support
