// GNU parallel as the range runner uses it: found on the PATH, asked whether
// it takes the options given after the range, and run over the chunk list
// while the runner watches the work folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvek::range {

// Whether `parallel' on the PATH is GNU parallel (moreutils has a program of
// the same name that takes other options).
bool gnu_parallel_installed();

// What parallel wrote on standard error when it refused options (an
// unknown option, a -j it cannot read), found by a dry run that starts no
// job; accepted when it exited with 0.
struct option_check {
  bool accepted;
  std::string message;
};
option_check check_parallel_options(const std::vector<std::string>& options);

// Runs one `sorvek first last n' per line of the folder's chunk list under
// parallel, with its job log and each chunk's output in the folder, and
// the options after parallel's own. Calls watch(false) about once a second
// while parallel runs and watch(true) once after it has exited, then
// returns. Ctrl-C reaches
// parallel directly, which stops the running chunks; SIGTERM and SIGHUP
// sent to this program are passed on to it.
void run_parallel(const std::string& folder, const std::string& sorvek, std::uint32_t n,
                  const std::vector<std::string>& options, const std::function<void(bool)>& watch);

}  // namespace sorvek::range
