// The yardstick for the whole search: the same search done the plain way
// with GMP's integer functions. The same block sieve of sieve_prime_count
// primes; the base-2 Fermat test with mpz_powm; the twelve residues
// a^(2^n) mod N with mpz_powm and mpz products, the same 42 comparisons with
// mpz_cmp, and the same confirmation.
#pragma once

#include "driver/command_line.hpp"
#include "driver/search_loop.hpp"

namespace sorvek {

// Searches the range as search_blocks does and returns the same counts. The
// sieve table must hold the positions for the block that starts at
// range.k0. Any n of 1 to 2047 that sorvek-any admits is searched alike.
search_counts plain_gmp_search(block_walk_state& state, const search_range& range);

}  // namespace sorvek
