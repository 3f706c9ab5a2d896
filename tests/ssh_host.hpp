// A host reached over ssh for a test: the system's sshd, run in the
// foreground as a child of the test on a free port of 127.0.0.1, with a
// host key, a user key and authorized_keys made for it in a fresh folder,
// and a client configuration there, so that "ssh -F <config> testhost cmd"
// logs in with the key alone (BatchMode) and checks the host key against
// the folder's known_hosts. Stopped by its PID when the object goes.
//
// The login runs in home(), a folder of the test, with HOME set to it
// (ForceCommand): what a remote job leaves behind is seen there, and the
// real home of the user is not written. As root, sshd wants its privilege
// separation directory /run/sshd, which only the system's sshd service
// makes; where it is missing, sshd runs in a mount namespace of its own
// with a private /run that has it, and the system is not changed.
#pragma once

#include "daemon_process.hpp"
#include "free_port.hpp"
#include "installed_program.hpp"
#include "run_program.hpp"
#include "scratch_directory.hpp"
#include "wait_until.hpp"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sorvek::test_support {

class ssh_host {
 public:
  // The programs the host needs, with the Debian package of each.
  static std::string missing_programs() {
    std::string missing;
    for (const auto& [program, package] :
         std::vector<std::pair<std::string, std::string>>{{"sshd", "openssh-server"},
                                                          {"ssh", "openssh-client"},
                                                          {"ssh-keygen", "openssh-client"}}) {
      if (installed_program(program).empty()) missing += " " + program + " (" + package + ")";
    }
    return missing.empty() ? "" : "not installed:" + missing;
  }

  // home is the login's folder: by default one of the host's own, or a
  // folder the test names, such as one it shares with this side.
  explicit ssh_host(const std::string& home = "") {
    missing_ = missing_programs();
    if (!missing_.empty()) return;
    if (folder_.path().empty()) {
      failure_ = "no temporary folder";
      return;
    }
    home_ = home.empty() ? folder_.file("home") : home;
    std::filesystem::create_directories(home_);
    port_ = free_port();
    if (port_ == 0 || !make_key("host_key") || !make_key("user_key") || !write_configuration()) {
      failure_ = "cannot make the host's keys and configuration in " + folder_.path();
      return;
    }
    start();
  }
  ssh_host(const ssh_host&) = delete;
  ssh_host& operator=(const ssh_host&) = delete;

  const std::string& missing() const { return missing_; }
  const std::string& failure() const { return failure_; }
  bool up() const { return missing_.empty() && failure_.empty(); }

  // The name the client configuration gives the host.
  std::string name() const { return "testhost"; }
  int port() const { return port_; }
  std::string client_configuration() const { return folder_.file("ssh_config"); }
  // The ssh command for GNU parallel's --ssh.
  std::string ssh_command() const { return installed_program("ssh") + " -F " + client_configuration(); }
  // The login's working directory and HOME.
  const std::string& home() const { return home_; }
  // The folder of the host's keys and configuration.
  const std::string& folder() const { return folder_.path(); }

  // command run on the host by ssh.
  program_result run(const std::string& command) const {
    return run_executable(installed_program("ssh"), {"-F", client_configuration(), name(), command});
  }

  std::string log() const { return folder_.read("sshd.log"); }

 private:
  static std::string user_name() {
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "root";
  }

  bool make_key(const std::string& name) const {
    return run_executable(installed_program("ssh-keygen"),
                          {"-q", "-t", "ed25519", "-N", "", "-C", "sorvek-test", "-f", folder_.file(name)})
               .exit_status == 0;
  }

  bool write_configuration() const {
    const std::string& f = folder_.path();
    std::filesystem::copy_file(f + "/user_key.pub", f + "/authorized_keys");
    std::ofstream(f + "/known_hosts") << "[127.0.0.1]:" << port_ << " " << folder_.read("host_key.pub");
    std::ofstream server(f + "/sshd_config");
    server << "ListenAddress 127.0.0.1\n"
           << "Port " << port_ << "\n"
           << "HostKey " << f << "/host_key\n"
           << "PidFile " << f << "/sshd.pid\n"
           << "AuthorizedKeysFile " << f << "/authorized_keys\n"
           // The folder is under /tmp, which StrictModes would refuse.
           << "StrictModes no\n"
           << "UsePAM no\n"
           << "PubkeyAuthentication yes\n"
           << "PasswordAuthentication no\n"
           << "KbdInteractiveAuthentication no\n"
           << "PermitRootLogin prohibit-password\n"
           << "AllowTcpForwarding no\n"
           << "X11Forwarding no\n"
           << "PrintMotd no\n"
           << "Subsystem sftp internal-sftp\n"
           << "ForceCommand cd " << home_ << " && HOME=" << home_
           << " exec \"$SHELL\" -c \"$SSH_ORIGINAL_COMMAND\"\n";
    std::ofstream client(client_configuration());
    client << "Host " << name() << "\n"
           << "  HostName 127.0.0.1\n"
           << "  Port " << port_ << "\n"
           << "  User " << user_name() << "\n"
           << "  IdentityFile " << f << "/user_key\n"
           << "  IdentitiesOnly yes\n"
           << "  IdentityAgent none\n"
           << "  PreferredAuthentications publickey\n"
           << "  UserKnownHostsFile " << f << "/known_hosts\n"
           << "  GlobalKnownHostsFile /dev/null\n"
           << "  StrictHostKeyChecking yes\n"
           << "  BatchMode yes\n"
           << "  LogLevel ERROR\n";
    return static_cast<bool>(server) && static_cast<bool>(client);
  }

  void start() {
    const std::string& f = folder_.path();
    std::vector<std::string> words = {installed_program("sshd"), "-D", "-e", "-f", f + "/sshd_config"};
    if (geteuid() == 0 && !std::filesystem::exists("/run/sshd")) {
      const std::string unshare = installed_program("unshare");
      if (unshare.empty()) {
        failure_ = "sshd as root needs /run/sshd, which is missing, and unshare (util-linux) is not "
                   "installed to give it a private /run";
        return;
      }
      words.insert(words.begin(),
                   {unshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
                    "mount -t tmpfs -o mode=0755 sorvek-sshd /run && mkdir -m 0755 /run/sshd && "
                    "exec \"$0\" \"$@\""});
    }
    sshd_ = daemon_process(words, f + "/sshd.log");
    const bool listening = wait_until(
        [&] { return !sshd_.running() || log().find("Server listening on") != std::string::npos; },
        std::chrono::seconds(10));
    if (!sshd_.running()) failure_ = "sshd exited";
    else if (!listening) failure_ = "sshd did not listen within 10 s";
    else if (const program_result login = run("true"); login.exit_status != 0) {
      failure_ = "ssh " + name() + " true: exit status " + std::to_string(login.exit_status) + "\n" +
                 login.error_output;
    }
    if (!failure_.empty()) failure_ += "\n== sshd.log\n" + log();
  }

  scratch_directory folder_;
  std::string missing_;
  std::string failure_;
  std::string home_;
  int port_ = 0;
  daemon_process sshd_;
};

}  // namespace sorvek::test_support
