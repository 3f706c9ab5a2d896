// A fresh directory under /tmp for a test that runs a search: a search
// appends what it finds to factors.txt in its current directory, and a test
// must neither leave that file behind nor read one left by another test.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sorvek::test_support {

class scratch_directory {
 public:
  scratch_directory() {
    char name[] = "/tmp/sorvek-test-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~scratch_directory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // The whole content of a file in the directory; empty when it is missing.
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

}  // namespace sorvek::test_support
