// The programs the range runner starts: GNU parallel, and sorvek asked to
// judge SORVEK_PATH. Each is started with fork and exec, never through a
// shell, so that no word is split or expanded on the way; its standard input
// is /dev/null, and SIGPIPE, which the runner ignores, is restored in it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sorvek::range {

// Starts args[0], looked up on the PATH; with its standard output and error
// on the given pipes' write ends, else on the runner's own, and as the
// leader of a process group of its own when own_group is true. -1 when
// fork fails.
pid_t start_program(const std::vector<std::string>& args, int output_pipe = -1,
                    int error_pipe = -1, bool own_group = false);

struct finished_program {
  int status;  // the exit status; -1 when it did not run or was killed
  std::string output;
  std::string errors;
};

// Runs args[0] to its end, with both its outputs read.
finished_program run_to_end(const std::vector<std::string>& args);

}  // namespace sorvek::range
