// append_line_durably: what a file holds after one append, whatever an
// earlier writer left in it.
#include "candidate/factor_file.hpp"

#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace sorvek {
namespace {

using test_support::scratch_directory;

TEST(FactorFile, ALineIsAppendedWholeAndOnALineOfItsOwn) {
  struct append_case {
    const char* what;
    std::optional<std::string> before;  // no file when empty
    std::string line;
    int error;
    std::string after;
  };
  const std::string line = "891*2^664+1 | 6^2^662+1\n";
  const append_case cases[] = {
      {"no file yet", std::nullopt, line, 0, line},
      {"an empty file", "", line, 0, line},
      {"a file of whole lines", "141*2^640+1 | 11^2^639+8^2^639\n", line, 0,
       "141*2^640+1 | 11^2^639+8^2^639\n" + line},
      // Left by another process, stopped by a file size limit or a full disk.
      {"a file ending in a fragment", "141*2^640+1 | 11^2^6", line, 0,
       "141*2^640+1 | 11^2^6\n" + line},
      {"a file of one fragment byte", "1", line, 0, "1\n" + line},
      // Not a line: nothing is written, not even the newline for a fragment.
      {"a line without its newline", "141*2^640+1 | 11^2^6", "891*2^664+1 | 6^2^662+1", EINVAL,
       "141*2^640+1 | 11^2^6"},
      {"an empty line", std::nullopt, "", EINVAL, ""},
  };
  for (const append_case& c : cases) {
    SCOPED_TRACE(c.what);
    const scratch_directory directory;
    const std::string path = directory.file("factors.txt");
    if (c.before) std::ofstream(path, std::ios::binary) << *c.before;
    EXPECT_EQ(append_line_durably(c.line, path.c_str()), c.error);
    EXPECT_EQ(directory.read("factors.txt"), c.after);
    if (!c.before && c.error != 0) {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

}  // namespace
}  // namespace sorvek
