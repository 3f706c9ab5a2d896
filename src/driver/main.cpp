// sorvek k0 k1 n: searches the odd k from k0 to k1 for N = k*2^n+1 that
// divide a^(2^m)+b^(2^m), 1 <= b < a <= 12, m < n.
#include "arith/residue704.hpp"
#include "config.hpp"
#include "driver/command_line.hpp"
#include "driver/search_loop.hpp"

#include <gmp.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  using namespace sorvek;
  const judged_command_line judged = judge_command_line(argc, argv);
  if (judged.verdict != command_line_verdict::accepted) {
    print_rejection(judged);
    return 1;
  }
  const search_range& range = judged.range;

  // Made once for the whole run: nothing is allocated per block or candidate.
  const auto state = std::make_unique<search_state>();
  prepare_base_powers(state->powers, range.k0, range.n);
  std::printf("Version %s, using GMP %s and 704-bit Montgomery multiplication.\n", version,
              gmp_version);
  build_sieve_primes(state->sieve_primes, range.k0, range.n);
  std::printf("Sieve length %d bits (%d Kb), sieving with %d primes 3-%u.\n",
              static_cast<int>(block_bits), static_cast<int>(block_bits / 8 / 1024),
              static_cast<int>(sieve_prime_count), state->sieve_primes.back().prime);
  std::printf("Searching k*2^%u+1, %lu <= k <= %lu.\n", range.n, range.k0, range.k1);
  const search_counts counts = run_search(*state, range);
  // A factor that is only on standard output may be lost with the terminal:
  // the run fails, although the search itself went to the end.
  return counts.factors.unrecorded == 0 ? 0 : 1;
}
