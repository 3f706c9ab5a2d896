// The legs of a chunk are numbered from 1 without gaps, so that reading
// them stops at the first number not taken.
#include "range/chunk_legs.hpp"

#include "range/work_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace sorvek::range {

namespace {

// The common stem of a chunk's files: chunk 1 to 1048575 gives "<folder>/1-1048575", to which each
// kind of file adds its ending.
std::string chunk_name(const std::string& folder, const chunk& c) {
  return folder + "/" + std::to_string(c.first) + "-" + std::to_string(c.last);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string checkpoint_file(const std::string& folder, const chunk& c) {
  return chunk_name(folder, c) + ".checkpoint";
}

std::string leg_file(const std::string& folder, const chunk& c, unsigned leg) {
  return chunk_name(folder, c) + ".leg" + std::to_string(leg) + ".out";
}

// A missing or empty output counts as success and uses up no leg number.
bool set_output_aside(const std::string& folder, const chunk& c) {
  const std::string output = output_file(folder, c);
  struct stat info;
  if (stat(output.c_str(), &info) != 0 || info.st_size == 0) return true;
  // With legs 1 and 2 present this stops at 3. Taking the first free number keeps the sequence
  // unbroken for read_chunk_legs, and rename would replace a file already there.
  unsigned leg = 1;
  while (exists(leg_file(folder, c, leg))) ++leg;
  return std::rename(output.c_str(), leg_file(folder, c, leg).c_str()) == 0;
}

chunk_output join_legs(const std::vector<std::string>& legs, std::string_view output) {
  chunk_output last = read_chunk_output(output);
  std::vector<std::string> lines;
  std::set<std::string> seen;
  // The set decides whether a line is new, the vector keeps the order. A leg with A, B followed by
  // an output with B, C gives A, B, C.
  auto take = [&](const std::vector<std::string>& from) {
    for (const std::string& line : from) {
      if (seen.insert(line).second) lines.push_back(line);
    }
  };
  for (const std::string& leg : legs) take(read_chunk_output(leg).result_lines);
  // The output's own lines come after those of the legs, and must be taken before the joined list
  // replaces them.
  take(last.result_lines);
  last.result_lines = std::move(lines);
  return last;
}

chunk_output read_chunk_legs(const std::string& folder, const chunk& c) {
  std::vector<std::string> legs;
  for (unsigned leg = 1; exists(leg_file(folder, c, leg)); ++leg) {
    legs.push_back(read_file(leg_file(folder, c, leg)));
  }
  return join_legs(legs, read_file(output_file(folder, c)));
}

}  // namespace sorvek::range
