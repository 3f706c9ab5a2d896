// sorvek-range with chunks sent over ssh to the real local sshd of
// ssh_host.hpp, whose login folder starts empty: the runner ships its
// sorvek there, each remote chunk runs in a folder of its own that is gone
// afterwards, the login folder is empty again at the end, and the range's
// result lines, summary and factors.txt are those of a run on this machine
// alone. A host that lacks a library sorvek needs is named with it. Chunks
// are one sieve block here, so that a short range has several.
#include "range/remote_chunk.hpp"
#include "range_support.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"
#include "skip_or_fail.hpp"
#include "ssh_host.hpp"
#include "wait_until.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace sorvek::test_support {
namespace {

const std::string two_factors = "141*2^640+1 | 11^2^639+8^2^639\n5527*2^640+1 | 7^2^639+6^2^639\n";

// What a folder holds, hidden files too, each name relative to it.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(std::filesystem::relative(entry.path(), folder));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names in a folder of copies of sorvek made to ship.
std::vector<std::string> shipped_copies(const std::string& folder) {
  std::vector<std::string> names = listing(folder);
  std::erase_if(names, [](const std::string& name) {
    return name.find(".sorvek-range-") == std::string::npos;
  });
  return names;
}

// The runner's options that send chunks to the host: its ssh command, and
// logins given as "<jobs>/<host>" or ":" for this machine.
std::vector<std::string> ssh_options(const ssh_host& host, const std::string& logins) {
  return {"--ssh", host.ssh_command(), "-S", logins};
}

// sorvek-range copied into dir/bin beside a program named sorvek.
std::string runner_beside(const scratch_directory& dir, const std::string& sorvek_file) {
  std::filesystem::create_directories(dir.file("bin"));
  std::filesystem::copy_file(SORVEK_RANGE_BINARY, dir.file("bin/sorvek-range"));
  std::filesystem::copy_file(sorvek_file, dir.file("bin/sorvek"));
  chmod(dir.file("bin/sorvek").c_str(), 0755);
  return dir.file("bin/sorvek-range");
}

class RangeOverSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host.missing().empty()) SORVEK_SKIP_OR_FAIL("no sshd to log in to: " + host.missing());
    if (installed_program("rsync").empty()) {
      SORVEK_SKIP_OR_FAIL("parallel ships sorvek with rsync (Debian package rsync), not installed");
    }
    ASSERT_TRUE(host.up()) << host.failure();
    ASSERT_EQ(listing(host.home()), std::vector<std::string>{}) << "the host's folder at the start";
  }

  ssh_host host;
};

// In sorvek's limits, and outside them, where sorvek-any is shipped.
TEST_F(RangeOverSsh, SummaryAndFactorsEqualThoseOfARunHereAndNothingIsLeftThere) {
  for (const std::vector<std::string>& range :
       {std::vector<std::string>{"0", "1500000", "640"}, {"0", "1500000", "100"}}) {
    SCOPED_TRACE("n = " + range[2]);
    scratch_directory here_dir;
    const program_result here = run_range(range, here_dir.path());
    ASSERT_EQ(here.exit_status, 0) << here.error_output;
    // All chunks there, and some there and some here.
    for (const std::string logins : {"2/testhost", "1/testhost,1/:"}) {
      SCOPED_TRACE(logins);
      scratch_directory dir;
      std::vector<std::string> args = range;
      const std::vector<std::string> ssh = ssh_options(host, logins);
      args.insert(args.end(), ssh.begin(), ssh.end());
      const program_result there = run_range(args, dir.path());
      EXPECT_EQ(there.exit_status, 0) << there.error_output << host.log();
      EXPECT_EQ(there.error_output, "");
      EXPECT_EQ(sorted_lines(there.output), sorted_lines(here.output));
      EXPECT_FALSE(sorted_lines(dir.read("factors.txt")).empty());
      EXPECT_EQ(sorted_lines(dir.read("factors.txt")), sorted_lines(here_dir.read("factors.txt")));
      EXPECT_EQ(listing(host.home()), std::vector<std::string>{}) << "left on the host";
      // The copy that was shipped is gone from the work folder too.
      EXPECT_EQ(shipped_copies(dir.path()), std::vector<std::string>{});
    }
  }
}

TEST_F(RangeOverSsh, TheShippedSorvekRunsThereInAFolderOfItsOwnThatIsThenRemoved) {
  scratch_directory dir;
  // Says where it is and where it runs, and what the host's folder holds
  // then, before the real sorvek searches.
  std::ofstream(dir.file("probe")) << "#!/bin/sh\necho \"$0\" >&2\npwd >&2\n"
                                      "ls -A \"$HOME\" >&2\nexec " << shell_command(SORVEK_BINARY)
                                   << " \"$@\"\n";
  const std::string runner = runner_beside(dir, dir.file("probe"));
  std::vector<std::string> args = {"0", "600000", "640"};
  const std::vector<std::string> ssh = ssh_options(host, "1/testhost");
  args.insert(args.end(), ssh.begin(), ssh.end());
  const program_result run = run_executable(runner, args, dir.path(), one_block_chunks);
  ASSERT_EQ(run.exit_status, 0) << run.error_output << host.log();
  EXPECT_EQ(dir.read("factors.txt"), two_factors);

  for (const std::string chunk : {"1-524287", "524289-599999"}) {
    SCOPED_TRACE(chunk);
    std::istringstream said(dir.read("sorvek-range-1-599999-640/" + chunk + ".out.err"));
    std::string program, folder, held;
    std::getline(said, program);
    std::getline(said, folder);
    std::getline(said, held);
    // The copy parallel made in the host's folder, not bin/sorvek here.
    EXPECT_TRUE(program.starts_with(host.home() + "/.sorvek-range-1-599999-640-")) << program;
    EXPECT_TRUE(program.ends_with("/sorvek")) << program;
    EXPECT_EQ(host.home() + "/" + held + "/sorvek", program);
    // A folder that is not the host's and is gone now.
    EXPECT_TRUE(folder.find("/sorvek-chunk.") != std::string::npos) << folder;
    EXPECT_FALSE(folder.starts_with(host.home())) << folder;
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  }
  EXPECT_EQ(listing(host.home()), std::vector<std::string>{}) << "left on the host";
}

TEST_F(RangeOverSsh, FactorsFoundThereReachTheLocalFactorsFileOnce) {
  // The host's login folder: its own, or this very one, shared.
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared folder" : "the host's own folder");
    scratch_directory dir;
    std::optional<ssh_host> sharing;
    if (shared) sharing.emplace(dir.path());
    const ssh_host& there = shared ? *sharing : host;
    ASSERT_TRUE(there.up()) << there.failure();
    std::vector<std::string> args = {"0", "600000", "640"};
    const std::vector<std::string> ssh = ssh_options(there, "2/testhost");
    args.insert(args.end(), ssh.begin(), ssh.end());
    const program_result first = run_range(args, dir.path());
    EXPECT_EQ(first.exit_status, 0) << first.error_output;
    EXPECT_EQ(dir.read("factors.txt"), two_factors);
    EXPECT_EQ(shipped_copies(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(listing(host.home()), std::vector<std::string>{}) << "left on the host";

    const program_result second = run_range(args, dir.path());
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(dir.read("factors.txt"), two_factors);

    // As if a run had stopped after adding the lines, before listing the
    // chunks as harvested.
    std::filesystem::remove(dir.file("sorvek-range-1-599999-640/harvested"));
    const program_result third = run_range(args, dir.path());
    EXPECT_EQ(third.exit_status, 0);
    EXPECT_EQ(dir.read("factors.txt"), two_factors);
    EXPECT_EQ(shipped_copies(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(listing(host.home()), std::vector<std::string>{}) << "left on the host";
  }
}

// A run stopped by SIGTERM while a chunk runs on the host: the chunk's
// folder is gone at once; the shipped copy, which parallel removes only at
// a normal end, goes at the end of the range's next run.
TEST_F(RangeOverSsh, AStoppedChunksFolderIsRemovedAndTheNextRunRemovesTheCopy) {
  scratch_directory dir;
  // Says where it runs; searches once the file `go' is there, else waits
  // to be stopped.
  std::ofstream(dir.file("probe")) << "#!/bin/sh\npwd > '" << dir.file("where") << "'\n[ -e '"
                                   << dir.file("go") << "' ] && exec "
                                   << shell_command(SORVEK_BINARY) << " \"$@\"\nexec sleep 60\n";
  const std::string runner = runner_beside(dir, dir.file("probe"));
  std::vector<std::string> args = {"0", "600000", "640"};
  const std::vector<std::string> ssh = ssh_options(host, "1/testhost");
  args.insert(args.end(), ssh.begin(), ssh.end());
  const std::vector<std::string> words = command_words(runner, args);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    putenv(const_cast<char*>("SORVEK_RANGE_CHUNK_BLOCKS=1"));
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    exec_command(words);
  }
  ASSERT_GT(pid, 0);
  const bool started = wait_until([&] { return !dir.read("where").empty(); },
                                  std::chrono::seconds(30));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(started) << "the chunk did not start on the host";
  std::string folder = dir.read("where");
  folder.erase(folder.find_last_not_of('\n') + 1);
  EXPECT_TRUE(folder.find("/sorvek-chunk.") != std::string::npos) << folder;
  EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(folder); }, std::chrono::seconds(5)))
      << folder << " is left";
  const std::vector<std::string> left = listing(host.home());
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const std::string& name) { return name.find('/') == name.npos; }),
            1) << "the copy alone is left";

  std::ofstream(dir.file("go")).close();
  const program_result again = run_executable(runner, args, dir.path(), one_block_chunks);
  EXPECT_EQ(again.exit_status, 0) << again.error_output;
  EXPECT_EQ(dir.read("factors.txt"), two_factors);
  EXPECT_EQ(listing(host.home()), std::vector<std::string>{}) << "left on the host";
}

// A copy of sorvek whose needed entry libgmp.so.10 reads libgmq.so.10, a
// library no host has: the loader refuses to start it with its own words.
TEST_F(RangeOverSsh, AHostThatLacksALibraryIsNamedWithIt) {
  scratch_directory dir;
  std::ifstream in(SORVEK_BINARY, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string needed = std::string("libgmp.so.10") + '\0';
  std::size_t renamed = 0;
  for (std::size_t at = image.find(needed); at != image.npos; at = image.find(needed, at)) {
    image[at + 5] = 'q';
    ++renamed;
  }
  ASSERT_GT(renamed, 0u) << "sorvek does not name libgmp.so.10";
  std::ofstream(dir.file("lacking"), std::ios::binary) << image;
  const std::string runner = runner_beside(dir, dir.file("lacking"));
  std::vector<std::string> args = {"0", "600000", "640"};
  const std::vector<std::string> ssh = ssh_options(host, "1/testhost");
  args.insert(args.end(), ssh.begin(), ssh.end());
  const program_result run = run_executable(runner, args, dir.path(), one_block_chunks);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(run.error_output.ends_with(
      "sorvek-range: chunk 1-524287 failed on testhost: sorvek cannot start there without the "
      "library libgmq.so.10; a host needs the GMP and primesieve libraries installed.\n"))
      << run.error_output;
  EXPECT_NE(dir.read("sorvek-range-1-599999-640/1-524287.out.err")
                .find("error while loading shared libraries: libgmq.so.10: cannot open shared "
                      "object file"),
            std::string::npos);
  EXPECT_EQ(listing(host.home()), std::vector<std::string>{}) << "left on the host";
}

// The loader's line as glibc's ld.so writes it, and lines that only look
// alike.
TEST(RemoteChunk, TheLoadersLineNamesTheMissingLibrary) {
  const struct {
    const char* line;
    const char* library;
  } cases[] = {
      {"/home/me/.sorvek-range-1-599999-640-pc/sorvek: error while loading shared libraries: libgmp.so.10: "
       "cannot open shared object file: No such file or directory", "libgmp.so.10"},
      {"./sorvek: error while loading shared libraries: libprimesieve.so.11: cannot open shared "
       "object file: No such file or directory", "libprimesieve.so.11"},
      {"sorvek: cannot search 1-524287 here", ""},
      {"./sorvek: error while loading shared libraries: libgmp.so.10: wrong ELF class: ELFCLASS32",
       ""},
      {"./sorvek: error while loading shared libraries: : cannot open shared object file", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(range::missing_library(c.line), c.library);
  }
}

}  // namespace
}  // namespace sorvek::test_support
