// What the range runner's tests share: running it, and the text it must
// print, built from a single run of sorvek over the same range.
#pragma once

#include "run_program.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace sorvek::test_support {

inline const std::vector<std::string> one_block_chunks = {"SORVEK_RANGE_CHUNK_BLOCKS=1"};

inline program_result run_range(const std::vector<std::string>& args,
                                const std::string& directory,
                                const std::vector<std::string>& environment = one_block_chunks) {
  return run_executable(SORVEK_RANGE_BINARY, args, directory, environment);
}

inline std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What a single run printed after its start-up report, as the range runner
// prints it: the result lines without the blanking before them, then the
// summary. Progress lines are taken out.
inline std::string result_lines_and_summary(const std::string& output) {
  static const std::regex progress_line(R"(k=[0-9]+, [0-9]+\.[0-9]{2}%, [0-9]+\.[0-9]{2} Mk/s\r)");
  static const std::regex blanking(" {40}\r");
  std::string text = std::regex_replace(std::regex_replace(output, progress_line, ""), blanking, "");
  for (int i = 0; i < 3; ++i) text.erase(0, text.find('\n') + 1);
  return text;
}

inline std::string searching_line(const std::string& first, const std::string& last,
                                  const std::string& n, std::size_t chunks) {
  return "Searching k*2^" + n + "+1, " + first + " <= k <= " + last + " in " +
         std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks") +
         ", work folder sorvek-range-" + first + "-" + last + "-" +
         n + ".\n";
}

// A stand-in for ssh at path: parallel runs "<ssh> <host> -- <command>", and
// the stand-in runs the command in the directory remote, where that
// machine's sorvek writes its factors.txt. Like a real login it sets SHELL
// and HOME, which parallel's remote side runs the job with, whatever the
// environment of the test.
inline void write_fake_ssh(const std::string& path, const std::string& remote) {
  std::ofstream(path) << "#!/bin/sh\nshift\n[ \"$1\" = -- ] && shift\nexport SHELL=/bin/sh HOME='"
                      << remote << "'\ncd \"$HOME\" && exec sh -c \"$*\"\n";
  chmod(path.c_str(), 0755);
}

}  // namespace sorvek::test_support
