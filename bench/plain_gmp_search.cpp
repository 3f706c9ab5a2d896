// plain_gmp_search: what the search costs without the Montgomery arithmetic
// written for k*2^n+1. Each candidate is handled as general GMP code would
// handle it, with no state carried between candidates but the sieve.
#include "plain_gmp_search.hpp"

#include "candidate/confirm_divisor.hpp"
#include "candidate/pair_screen.hpp"

#include <gmp.h>

#include <algorithm>
#include <array>

namespace sorvek {

namespace {

struct plain_candidate {
  mpz_t N, exponent, two_power_n, scratch;
  // Indexed by the base itself: r[a] holds a^(2^n) mod N for a from 1 to 12, and r[0] is never
  // set.
  std::array<mpz_t, 13> r;

  plain_candidate() {
    mpz_inits(N, exponent, two_power_n, scratch, nullptr);
    for (mpz_t& x : r) mpz_init(x);
  }
  ~plain_candidate() {
    mpz_clears(N, exponent, two_power_n, scratch, nullptr);
    for (mpz_t& x : r) mpz_clear(x);
  }
};

// N-1 is k*2^n, so the test computes 2^(N-1) mod N in full. scratch serves as base and result.
bool is_base2_probable_prime(plain_candidate& c) {
  mpz_sub_ui(c.exponent, c.N, 1);
  mpz_set_ui(c.scratch, 2);
  mpz_powm(c.scratch, c.scratch, c.exponent, c.N);
  return mpz_cmp_ui(c.scratch, 1) == 0;
}

// dst may be x or y but not N, which the product would overwrite before the reduction.
void product_mod(mpz_t dst, const mpz_t x, const mpz_t y, const mpz_t N) {
  mpz_mul(dst, x, y);
  mpz_mod(dst, dst, N);
}

factor_tally screen(plain_candidate& c, std::uint64_t k, std::uint32_t n) {
  auto& r = c.r;
  mpz_set_ui(r[1], 1);
  for (unsigned a : {2u, 3u, 5u, 7u, 11u}) {
    mpz_set_ui(r[a], a);
    mpz_powm(r[a], r[a], c.two_power_n, c.N);
  }
  // Composite bases follow from (ab)^(2^n) = a^(2^n) * b^(2^n), so 12 comes from 4 and 3. r[4]
  // must be formed before r[8] and r[12].
  product_mod(r[4], r[2], r[2], c.N);
  product_mod(r[6], r[3], r[2], c.N);
  product_mod(r[8], r[4], r[2], c.N);
  product_mod(r[9], r[3], r[3], c.N);
  product_mod(r[10], r[5], r[2], c.N);
  product_mod(r[12], r[4], r[3], c.N);

  factor_tally tally;
  if (mpz_cmp(r[8], r[1]) == 0) {
    // With r[8] = 1, r[8] = r[2] means that r[2] is 1 as well, so the smaller pair 2, 1 is
    // confirmed. Otherwise r[2] is a cube root of 1 other than 1, and the pair is 8, 1.
    tally += mpz_cmp(r[8], r[2]) == 0 ? confirm_divisor(k, n, 2, 1) : confirm_divisor(k, n, 8, 1);
  }
  for (const base_pair& p : screened_pairs) {
    if (mpz_cmp(r[p.a], r[p.b]) == 0) tally += confirm_divisor(k, n, p.a, p.b);
  }
  return tally;
}

}  // namespace

search_counts plain_gmp_search(block_walk_state& state, const search_range& range) {
  search_counts counts{};
  // An empty range returns zero counts before the unsigned subtraction can wrap.
  if (range.k1 < range.k0) return counts;
  counts.total = (range.k1 - range.k0) / 2 + 1;
  plain_candidate c;
  mpz_set_ui(c.two_power_n, 0);
  mpz_setbit(c.two_power_n, range.n);

  std::uint64_t k = range.k0;
  for (;;) {
    sieve_block(state.sieve_bitmap, state.sieve_primes);
    const std::uint64_t block_k0 = k;
    const std::uint32_t limit = block_bits_to_read(k, range.k1);
    // k advances for sieved-out bits too, keeping bit i matched to block_k0 + 2i.
    for (std::uint32_t i = 0; i < limit; ++i, k += 2) {
      if (!bit_is_set(state.sieve_bitmap, i)) continue;
      ++counts.sieve_survivors;
      mpz_set_ui(c.N, k);
      mpz_mul_2exp(c.N, c.N, range.n);
      mpz_add_ui(c.N, c.N, 1);
      if (!is_base2_probable_prime(c)) continue;
      ++counts.prp_count;
      counts.factors += screen(c, k, range.n);
    }
    // Measured from block_k0, which never exceeds k1 here. k may have wrapped past 2^64 when k1 is
    // near the top.
    if (range.k1 - block_k0 < block_k_span) return counts;
  }
}

}  // namespace sorvek
