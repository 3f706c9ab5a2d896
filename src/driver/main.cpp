// sorvek k0 k1 n: searches the odd k from k0 to k1 for N = k*2^n+1 that
// divide a^(2^m)+b^(2^m), 1 <= b < a <= 12, m < n.
#include "driver/checkpoint.hpp"
#include "driver/command_line.hpp"
#include "driver/path_choice.hpp"
#include "driver/program_main.hpp"
#include "driver/search_loop.hpp"
#include "driver/start_up_lines.hpp"

#include <gmp.h>

#include <memory>

namespace {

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
  return sorvek::run_search_program(argc, argv, sorvek::sorvek_limits, search);
}
