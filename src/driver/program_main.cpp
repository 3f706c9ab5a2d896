#include "driver/program_main.hpp"

#include "driver/output_written.hpp"

#include <gmp.h>

#include <csignal>
#include <cstdio>
#include <new>

namespace sorvek {

int run_search_program(int argc, char** argv, const search_limits& limits, range_search search) {
  // Under a file size limit a write past it would otherwise kill the run
  // with SIGXFSZ: no summary, and the factor being recorded gone without a
  // word. Ignored, the write fails with EFBIG, which the factor report and
  // the check of standard output handle like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader of standard output that goes away (a closed pipe) would kill
  // the run at its next flush, silently. factors.txt is the record, so the
  // search goes on; the failed output is reported once at the end.
  std::signal(SIGPIPE, SIG_IGN);
  switch (read_info_request(argc, argv)) {
    case info_request::help:
      print_help(limits);
      return output_written(limits.program) ? 0 : 1;
    case info_request::version:
      print_version(gmp_version, limits);
      return output_written(limits.program) ? 0 : 1;
    case info_request::none:
      break;
  }
  const judged_command_line judged = judge_command_line(argc, argv, limits);
  if (judged.verdict != command_line_verdict::accepted) {
    print_rejection(judged, nullptr, limits);
    return 1;
  }
  try {
    return search(judged.range);
  } catch (const std::bad_alloc&) {
    // Under a memory limit too low for the fixed tables (the deep sieve
    // fits itself to what is left): one line, never an abort.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: not enough memory for the search\n", limits.program);
    return 1;
  }
}

}  // namespace sorvek
