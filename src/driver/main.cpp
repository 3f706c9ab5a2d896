// sorvek k0 k1 n: searches the odd k from k0 to k1 for N = k*2^n+1 that
// divide a^(2^m)+b^(2^m), 1 <= b < a <= 12, m < n.
#include "driver/checkpoint.hpp"
#include "driver/command_line.hpp"
#include "driver/output_written.hpp"
#include "driver/path_choice.hpp"
#include "driver/search_loop.hpp"
#include "driver/start_up_lines.hpp"

#include <gmp.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

bool output_written() { return sorvek::output_written("sorvek"); }

// The search of an accepted range, from the choice of path to the summary;
// its exit status. An allocation that fails throws std::bad_alloc.
int search(const sorvek::search_range& range) {
  using namespace sorvek;
  const arith_path* path = choose_arith_path();
  if (path == nullptr) return 1;

  // Made once for the whole run: nothing is allocated per block or candidate.
  const auto state = std::make_unique<search_state>();
  run_checkpoint checkpoint;
  if (!attach_checkpoint(checkpoint, *state, range)) return 1;
  const std::uint64_t first_k = first_searched_k(*state, range);
  prepare_base_powers(state->powers, range.k0, range.n);
  print_version_line(gmp_version);
  build_sieve_primes(state->sieve_primes, first_k, range.n);
  print_sieve_line(state->sieve_primes.back().prime);
  print_searching_line(range);
  print_resuming_line(checkpoint, first_k, range);
  const search_counts counts = run_search(*state, range, *path);
  return search_exit_status(*state, checkpoint, counts, "sorvek");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sorvek;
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
      print_help();
      return output_written() ? 0 : 1;
    case info_request::version:
      print_version(gmp_version);
      return output_written() ? 0 : 1;
    case info_request::none:
      break;
  }
  const judged_command_line judged = judge_command_line(argc, argv);
  if (judged.verdict != command_line_verdict::accepted) {
    print_rejection(judged);
    return 1;
  }
  try {
    return search(judged.range);
  } catch (const std::bad_alloc&) {
    // Under a memory limit too low for the fixed tables (the deep sieve
    // fits itself to what is left): one line, never an abort.
    std::fflush(stdout);
    std::fputs("sorvek: not enough memory for the search\n", stderr);
    return 1;
  }
}
