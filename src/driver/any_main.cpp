// sorvek-any k0 k1 n: the search of sorvek for every N = k*2^n+1 with
// 2^64 < N < 2^2048, each candidate tested in the band of 64-bit limbs that
// holds it, on the arithmetic path chosen as sorvek chooses its own.
#include "driver/any_path_choice.hpp"
#include "driver/band_search.hpp"
#include "driver/checkpoint.hpp"
#include "driver/command_line.hpp"
#include "driver/program_main.hpp"
#include "driver/start_up_lines.hpp"

#include "arith/band/band.hpp"

#include <gmp.h>

#include <memory>

namespace {

const char* const program = sorvek::any_limits.program;

// The search of an accepted range, from the choice of path to the summary;
// its exit status. Under SORVEK_CHECKPOINT it saves, stops and resumes as
// sorvek does, with the same file. An allocation that fails throws
// std::bad_alloc.
int search(const sorvek::search_range& range) {
  using namespace sorvek;
  const arith_path* path = choose_any_path(range);
  if (path == nullptr) return 1;
  const range_bands bands = bands_of(range);
  const auto state = std::make_unique<block_walk_state>();
  run_checkpoint checkpoint(program);
  if (!attach_checkpoint(checkpoint, *state, range)) return 1;
  const std::uint64_t first_k = first_searched_k(*state, range);
  print_version_line(gmp_version, band::bits_of_band(bands.lower),
                     band::bits_of_band(bands.upper));
  build_sieve_primes(state->sieve_primes, first_k, range.n);
  print_sieve_line(state->sieve_primes.back().prime);
  print_searching_line(range);
  print_resuming_line(checkpoint, first_k, range);
  const search_counts counts = run_band_search(*state, range, *path);
  return search_exit_status(*state, checkpoint, counts, program);
}

}  // namespace

int main(int argc, char** argv) {
  return sorvek::run_search_program(argc, argv, sorvek::any_limits, search);
}
