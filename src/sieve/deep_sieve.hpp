// The deep sieve: which survivors of the fixed sieve still need the full
// Fermat test once the primes above the fixed table, up to a bound B, have
// been tried on them.
//
// A survivor N = k*2^n+1 with a deep prime p | N fails the base-2 Fermat
// test whenever 2^(N-1) != 1 (mod p), since p | N would carry 2^(N-1) = 1
// (mod N) down to p. That check costs one power modulo p instead of a
// 704-bit test, so the summary counts such an N as removed by the PRP test
// without running it. When the check gives 1 the full test runs as before.
// Counts, lines and factors are thereby those of a search without the deep
// sieve, by construction.
//
// The range is taken in segments of whole blocks. For each segment the
// fixed sieve runs once more over a copy of its table to mark the
// survivors, then every deep prime is streamed from primesieve, its first
// multiple found (2^-n mod p and one division), and the survivors among its
// multiples checked. Work per segment is one setup per deep prime plus one
// bit test per multiple: pi(B) setups of the path's setup_ns_per_prime
// each (config.hpp) plus ln ln B - ln ln largest_sieve_prime multiples per
// candidate (0.3 to 0.6), whatever the number of blocks.
#pragma once

#include "arith/arith_path.hpp"
#include "config.hpp"
#include "sieve/sieve_primes.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace sorvek {

// The bound and the segment length of a run's deep sieve.
struct deep_sieve_plan {
  std::uint64_t bound = 0;           // largest deep prime tried; none at or below largest_sieve_prime
  std::uint64_t segment_blocks = 1;  // blocks per segment, at most deep_segment_max_blocks
  deep_setup_kernel setup = deep_setup_kernel::scalar;  // one the CPU runs
  // The share of a segment's search time its pass is expected to take:
  // the setups' deep_setup_share, the strikes and the second fixed-sieve
  // pass (config.hpp); 0 without deep primes.
  double expected_share = 0;
};

// The plan for a range of `candidates` odd multipliers searched on path:
// segments of equal length, as few as memory allows, and B as large as
// keeps the streaming of the deep primes, once per segment, within
// deep_setup_share of the expected time of the segment's search, by the
// path's costs; the path's setup kernel. A range too short for any deep
// prime to pay gets bound 0. Segments are at most max_segment_blocks
// long, 1 to deep_segment_max_blocks. search_cost_scale is the search's
// cost per candidate against the one the path's costs were measured at,
// sorvek's 704-bit search (1): sorvek-any's bands pass theirs
// (search_cost_scale in config.hpp), so that cheaper candidates get a
// smaller B and dearer ones a larger.
deep_sieve_plan plan_deep_sieve(std::uint64_t candidates, const arith_path& path,
                                std::uint64_t max_segment_blocks = deep_segment_max_blocks,
                                double search_cost_scale = 1);

struct deep_sieve;

// Sets deep.plan to the plan for `candidates` on path with the longest segments
// whose memory can be had, and allocates it: segments of at most
// deep_segment_max_blocks, then half as many blocks, down to one; where
// none fits, or a shorter plan gets no deep prime, the deep sieve is off.
// Never throws. The counts of a search are the same for every plan.
// search_cost_scale as for plan_deep_sieve.
void fit_deep_sieve(deep_sieve& deep, std::uint64_t candidates, const arith_path& path,
                    double search_cost_scale = 1);

// Whether 2^(k*2^n) != 1 (mod p), for an odd prime p with 3 <= p < 2^62:
// when p divides N = k*2^n+1 this is 2^(N-1) mod p, so true means that N
// fails the base-2 Fermat test.
bool fermat_fails_mod_p(std::uint64_t p, std::uint64_t k, std::uint32_t n);

// Releases what std::aligned_alloc gave.
struct free_aligned {
  void operator()(std::uint64_t* words) const { std::free(words); }
};

struct deep_sieve {
  deep_sieve_plan plan;
  std::uint64_t first_k = 0;        // multiplier of bit 0 of the current segment
  std::uint64_t segment_bits = 0;   // bits of the current segment
  // One bit per odd k of the segment, in 2 MiB pages where the kernel
  // grants them (deep_page_bytes), and the words it has room for.
  std::unique_ptr<std::uint64_t[], free_aligned> needs_test;
  std::uint64_t needs_test_words = 0;
  std::unique_ptr<sieve_table> fixed_table;  // made by the first segment

  bool enabled() const { return plan.bound > largest_sieve_prime; }

  // Bit i of the segment: k = first_k + 2i survives the fixed sieve and no
  // deep prime rules out its Fermat test.
  bool needs_full_test(std::uint64_t i) const { return (needs_test[i >> 6] >> (i & 63)) & 1; }
};

// The callback a long pass calls every deep_pause_primes primes, so that a
// progress line due meanwhile is printed; false abandons the pass (the run
// is being stopped).
using deep_pause = bool (*)(void* context);

// Fills deep.needs_test for the segment of `bits` bits (at most
// plan.segment_blocks blocks) whose first multiplier is k, odd, the start of
// a block: table holds the fixed sieve's positions for that block and is
// left unchanged. k + 2*(bits-1) must not pass 2^64-1. Run time: one pass of
// the fixed sieve over the segment, plus pi(B) prime setups and a bit test
// per multiple; memory: bits/8 bytes. Returns false when pause abandoned
// the pass, leaving deep.needs_test unfinished.
bool sieve_deep_segment(deep_sieve& deep, const sieve_table& table, std::uint64_t k,
                        std::uint64_t bits, std::uint32_t n, deep_pause pause, void* context);

}  // namespace sorvek
