// sorvek-range against what a user's hands or a crash can do to it: a chunk
// list with a line deleted, duplicated or overlapping, a torn job log,
// options that would give parallel inputs or commands of their own, and a
// SORVEK_PATH that sorvek refuses. Each is refused before anything runs, or
// the run ends as one without the fault does.
#include "range_support.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace sorvek::test_support {
namespace {

// The names of the files under the directory, each with its content.
std::vector<std::pair<std::string, std::string>> contents(const scratch_directory& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    const std::string name = entry.path().string().substr(dir.path().size() + 1);
    files.emplace_back(name, entry.is_directory() ? "" : dir.read(name));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(RangeDamage, AChunkListThatIsNotThePlanIsRefusedAndLeftAsItIs) {
  const std::string folder = "sorvek-range-1-2097151-640";  // four blocks
  const std::string plan[] = {"1 524287\n", "524289 1048575\n", "1048577 1572863\n",
                              "1572865 2097151\n"};
  struct list_case {
    const char* what;
    std::string list;
  };
  const list_case cases[] = {
      {"a middle line deleted", plan[0] + plan[1] + plan[3]},
      {"a middle line duplicated", plan[0] + plan[1] + plan[1] + plan[2] + plan[3]},
      {"a chunk overlapping the one before", plan[0] + "524287 1048575\n" + plan[2] + plan[3]},
      {"a gap between two chunks", plan[0] + "524291 1048575\n" + plan[2] + plan[3]},
      {"off the grid of the first chunk", plan[0] + plan[1] + "1048577 1835007\n" +
                                              "1835009 2097151\n"},
      {"two chunks in the wrong order", plan[0] + plan[2] + plan[1] + plan[3]},
      {"a line that is not two numbers", plan[0] + plan[1] + "1048577 x\n" + plan[3]},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory dir;
    std::filesystem::create_directories(dir.file(folder));
    std::ofstream(dir.file(folder + "/chunks")) << c.list;
    const auto before = contents(dir);
    const program_result result = run_range({"0", "2097152", "640"}, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error_output, "sorvek-range: `" + folder + "/chunks' does not list the chunks "
                                   "of this range; remove the folder to start again.\n");
    EXPECT_EQ(contents(dir), before);
  }
}

// The log lines of a run of three chunks, one at a time, are in chunk
// order; each fault damages the line of one chunk, which alone is searched
// again, and the next run finds the folder complete.
TEST(RangeDamage, ATornJobLogLineLeavesItsChunkToBeSearchedAgain) {
  const std::vector<std::string> args = {"1", "1572863", "640", "-j", "1"};
  const std::string folder = "sorvek-range-1-1572863-640";
  using damage = std::function<std::string(const std::vector<std::string>& lines)>;
  struct tear_case {
    const char* what;
    damage tear;  // the log made of its lines, header first
  };
  const tear_case cases[] = {
      {"the last line cut short",
       [](const auto& l) { return l[0] + l[1] + l[2] + l[3].substr(0, l[3].size() - 9); }},
      {"a middle line cut short", [](const auto& l) { return l[0] + l[1] + l[2].substr(0, 15) + "\n" + l[3]; }},
      {"a middle line's exit status garbled",
       [](const auto& l) {
         std::string line = l[2];
         line.replace(line.find("\t0\t0\t"), 5, "\tx\t0\t");
         return l[0] + l[1] + line + l[3];
       }},
      {"a torn line glued to a middle one", [](const auto& l) { return l[0] + l[1] + "3\t:\t17" + l[2] + l[3]; }},
      {"the header lost and a line torn", [](const auto& l) { return l[1] + l[2].substr(0, 30) + "\n" + l[3]; }},
  };
  // One run of the three chunks, whose directory each case copies and tears.
  scratch_directory searched;
  const program_result first = run_range(args, searched.path());
  ASSERT_EQ(first.exit_status, 0) << first.error_output;
  std::vector<std::string> lines;
  std::istringstream log(searched.read(folder + "/joblog"));
  for (std::string line; std::getline(log, line);) lines.push_back(line + "\n");
  ASSERT_EQ(lines.size(), 4u);
  const std::string searching = searching_line("1", "1572863", "640", 3);
  const std::string results = first.output.substr(searching.size());
  for (const tear_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory dir;
    std::filesystem::copy(searched.path(), dir.path(), std::filesystem::copy_options::recursive);
    std::ofstream(dir.file(folder + "/joblog"), std::ios::trunc) << c.tear(lines);

    const program_result again = run_range(args, dir.path());
    EXPECT_EQ(again.output, searching + "2 of 3 chunks already searched.\n" + results);
    EXPECT_EQ(again.error_output, "");
    EXPECT_EQ(again.exit_status, 0);
    const program_result third = run_range(args, dir.path());
    EXPECT_EQ(third.output, searching + "3 of 3 chunks already searched.\n" + results);
    EXPECT_EQ(third.exit_status, 0);
  }
}

TEST(RangeDamage, OptionsThatAddInputsOrCommandsAreRefusedBeforeAnythingRuns) {
  const std::string refused = "sorvek-range: the options after n may not give parallel inputs or "
                              "commands (";
  const std::string not_one_per_chunk =
      "sorvek-range: with the options after n parallel would not run one sorvek per chunk; "
      "nothing was searched.\n";
  struct option_case {
    std::vector<std::string> options;
    std::string message;  // the end of standard error
  };
  const option_case cases[] = {
      {{":::", "touch x"}, refused + ":::); nothing was searched.\n"},
      {{":::+", "touch x"}, refused + ":::+); nothing was searched.\n"},
      {{"::::", "commands"}, refused + "::::); nothing was searched.\n"},
      {{"::::+", "commands"}, refused + "::::+); nothing was searched.\n"},
      {{"-a", "commands"}, refused + "-a); nothing was searched.\n"},
      {{"-acommands"}, refused + "-a); nothing was searched.\n"},
      {{"--arg-file", "commands"}, refused + "--arg-file, --arg-sep); nothing was searched.\n"},
      {{"--arg-file=commands"}, refused + "--arg-file, --arg-sep); nothing was searched.\n"},
      {{"--arg-sep", "XX", "XX", "touch x"}, refused + "--arg-file, --arg-sep); nothing was searched.\n"},
      // What only parallel's parser can tell: a command of words, -a among
      // bundled letters, a first line taken for a header, tagged output, a
      // command quoted whole.
      {{"touch", "x"}, not_one_per_chunk},
      {{"-j", "2", "touch", "x", ":"}, not_one_per_chunk},
      {{"-ka", "commands"}, not_one_per_chunk},
      {{"--header", ":"}, not_one_per_chunk},
      {{"--tag"}, not_one_per_chunk},
      {{"-q"}, not_one_per_chunk},  // the command would be one quoted word
  };
  for (const option_case& c : cases) {
    std::string options;
    for (const std::string& o : c.options) options += o + " ";
    SCOPED_TRACE(options);
    scratch_directory dir;
    std::ofstream(dir.file("commands")) << "touch y\n";
    std::vector<std::string> args = {"1", "100000", "640"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const program_result result = run_range(args, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.error_output.ends_with(c.message)) << result.error_output;
    const std::vector<std::pair<std::string, std::string>> only_the_list = {{"commands", "touch y\n"}};
    EXPECT_EQ(contents(dir), only_the_list) << "a refused option ran something";
  }
}

TEST(RangeDamage, ASorvekPathThatSorvekRefusesIsRefusedBeforeTheFolderIsMade) {
  const std::vector<std::string> range = {"0", "600000", "640"};
  for (const std::string path : {"bogus", "Portable", "portable", ""}) {
    SCOPED_TRACE("SORVEK_PATH=" + path);
    scratch_directory dir;
    const std::string setting = "SORVEK_PATH=" + path;
    const program_result single =
        run_executable(SORVEK_BINARY, range, dir.path(), {setting});
    const program_result result = run_range(range, dir.path(), {setting, one_block_chunks[0]});
    if (single.exit_status != 0) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(result.error_output, single.error_output + "sorvek-range: sorvek refuses this "
                                     "SORVEK_PATH; nothing was searched.\n");
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    } else {
      // A path sorvek takes: the run is one without it.
      EXPECT_EQ(result.exit_status, 0) << result.error_output;
      EXPECT_EQ(result.output, searching_line("1", "599999", "640", 2) +
                                   result_lines_and_summary(single.output));
    }
  }
}

}  // namespace
}  // namespace sorvek::test_support
