// The local sshd of ssh_host.hpp, checked for what sorvek-range's ssh path
// relies on: a command run through it with the test's key in the host's
// own folder, a key it was not given refused, and GNU parallel running a
// job on it with --sshlogin, its input shipped by --transferfile, its
// output brought back by --return and nothing left there after --cleanup.
#include "scratch_directory.hpp"
#include "skip_or_fail.hpp"
#include "ssh_host.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using sorvek::test_support::installed_program;
using sorvek::test_support::program_result;
using sorvek::test_support::run_executable;
using sorvek::test_support::scratch_directory;
using sorvek::test_support::ssh_host;

class SshHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host.missing().empty()) SORVEK_SKIP_OR_FAIL("no sshd to log in to: " + host.missing());
    ASSERT_TRUE(host.up()) << host.failure();
  }

  ssh_host host;
};

TEST_F(SshHost, ACommandRunsThroughSshdInTheHostsFolder) {
  const program_result login = host.run("echo \"$SSH_CONNECTION\"; pwd; echo \"$HOME\"");
  ASSERT_EQ(login.exit_status, 0) << login.error_output << host.log();
  // SSH_CONNECTION is "<client address> <client port> <server address> <server port>".
  const std::string connection = login.output.substr(0, login.output.find('\n'));
  EXPECT_TRUE(connection.starts_with("127.0.0.1 ")) << connection;
  EXPECT_TRUE(connection.ends_with(" 127.0.0.1 " + std::to_string(host.port()))) << connection;
  EXPECT_EQ(login.output, connection + "\n" + host.home() + "\n" + host.home() + "\n");
  EXPECT_NE(host.log().find("Accepted publickey for "), std::string::npos) << host.log();

  const program_result failing = host.run("exit 3");
  EXPECT_EQ(failing.exit_status, 3);
}

TEST(SshHostFolder, TheLoginRunsInAFolderTheTestNames) {
  // As when this side and the host share the folder of a run.
  scratch_directory dir;
  const ssh_host host(dir.path());
  if (!host.missing().empty()) SORVEK_SKIP_OR_FAIL("no sshd to log in to: " + host.missing());
  ASSERT_TRUE(host.up()) << host.failure();
  const program_result login = host.run("pwd; echo \"$HOME\"; touch made-there");
  EXPECT_EQ(login.output, dir.path() + "\n" + dir.path() + "\n") << login.error_output;
  EXPECT_TRUE(std::filesystem::exists(dir.file("made-there")));
}

TEST_F(SshHost, AKeyItWasNotGivenIsRefused) {
  scratch_directory dir;
  ASSERT_EQ(run_executable(installed_program("ssh-keygen"),
                           {"-q", "-t", "ed25519", "-N", "", "-f", dir.file("other_key")})
                .exit_status,
            0);
  // The host's own settings, with the other key in place of the user key.
  std::string configuration;
  {
    std::ifstream in(host.client_configuration());
    for (std::string line; std::getline(in, line);) {
      configuration += line.find("IdentityFile") != std::string::npos
                           ? "  IdentityFile " + dir.file("other_key") + "\n"
                           : line + "\n";
    }
  }
  std::ofstream(dir.file("ssh_config")) << configuration;
  const program_result refused = run_executable(
      installed_program("ssh"), {"-F", dir.file("ssh_config"), host.name(), "touch refused-login"});
  EXPECT_EQ(refused.exit_status, 255);
  EXPECT_NE(refused.error_output.find("Permission denied"), std::string::npos) << refused.error_output;
  EXPECT_FALSE(std::filesystem::exists(host.home() + "/refused-login"));
}

TEST_F(SshHost, ParallelShipsAJobsFilesThereAndBackAndCleansUp) {
  const std::string parallel = installed_program("parallel");
  const std::string rsync = installed_program("rsync");
  if (parallel.empty() || rsync.empty()) {
    SORVEK_SKIP_OR_FAIL("GNU parallel's --transferfile and --return need parallel and rsync, "
                        "not installed");
  }
  scratch_directory dir;
  std::filesystem::create_directories(dir.file("home"));
  std::ofstream(dir.file("numbers.txt")) << "3\n4\n";
  // The job reads its input where parallel put it, and says where it ran.
  const program_result run = run_executable(
      parallel,
      {"--ssh", host.ssh_command(), "--sshlogin", "1/" + host.name(), "--transferfile", "{}",
       "--return", "{}.out", "--cleanup",
       "sort -r {} > {}.out && pwd >> {}.out && echo \"$SSH_CONNECTION\" | cut -d' ' -f3-", ":::",
       "numbers.txt"},
      dir.path(), {"HOME=" + dir.file("home")});
  ASSERT_EQ(run.exit_status, 0) << run.error_output << host.log();
  EXPECT_EQ(run.output, "127.0.0.1 " + std::to_string(host.port()) + "\n");
  EXPECT_EQ(dir.read("numbers.txt.out"), "4\n3\n" + host.home() + "\n");
  EXPECT_EQ(dir.read("numbers.txt"), "3\n4\n");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(host.home())) {
    left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "left on the host";
}

}  // namespace
