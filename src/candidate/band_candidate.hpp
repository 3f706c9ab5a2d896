// The tests of a survivor N = k*2^n+1 of band L (2 <= L <= 32): the base-2
// Fermat test and, for a probable prime, the pair screen, on the band
// arithmetic (arith/band) of a kernel, the portable rows or the mulx/adx
// ones, or on a lane engine. The same steps as sorvek's prp_test and
// pair_screen, over L limbs with R = 2^(64L); sorvek-any tests every
// candidate of a band with them.
//
// Defined in band_candidate_impl.hpp and instantiated once per band, each
// band in a translation unit of its own (band_candidate_instance.cpp.in).
#pragma once

#include "arith/band/band.hpp"
#include "arith/band/residue.hpp"
#include "arith/scalar/mont_mul.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/factor_tally.hpp"

#include <gmp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace sorvek {

// The base powers of a band's run: for x = 4, 3, 5, 7, 11 the numerator
// x^(2^presquare_count) * R, whose remainder by N is the Montgomery form
// of x^(2^presquare_count). presquare_count is j-1 for the least j with
// 11^(2^j) >= N0, the band's first candidate, so that every such power is
// below N0 < R; and at most n-1, so that base 4 still has its
// remaining_squarings - 1 >= 0 squarings to 2^(2^n). For N0 > 2^64 j is at
// least 5; n-1 is the smaller only where n < j, in band 2.
template <int L>
struct band_base_powers {
  std::array<band::double_residue<L>, base_count> base_power;
  std::uint32_t presquare_count;
  std::uint32_t remaining_squarings;  // n - presquare_count; base 4 needs one fewer
};

// Fills the base powers for the band-L candidates of a run whose first one
// there is k0*2^n+1.
template <int L>
void prepare_band_base_powers(band_base_powers<L>& powers, std::uint64_t k0, std::uint32_t n);

// The modulus and the twelve residues a^(2^n) mod N in Montgomery form of
// the survivor under test; entry 0 is unused.
template <int L>
struct band_candidate {
  band::residue<L> N;
  std::array<band::residue<L>, 13> screen_residues;
};

// Whether 2^(N-1) = 1 (mod N) for N = k*2^n+1, k odd, of band L and the
// shape; leaves N in c.N and 2^(2^n) in c.screen_residues[2], as prp_test.
template <int L, band::modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
bool band_prp_test(band_candidate<L>& c, const band_base_powers<L>& powers, std::uint64_t k,
                   std::uint32_t n);

// Entries 1 and 3 to 12 of c.screen_residues from c.N and entry 2 as
// band_prp_test left them: the four chains of 3, 5, 7 and 11, then the
// composite bases as products, as pair_screen computes them.
template <int L, band::modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
void band_screen_residues(band_candidate<L>& c, const band_base_powers<L>& powers);

// What the tests of a band's survivors have found: probable primes, and
// the screen's equal pairs confirmed and reported.
struct band_tally {
  std::uint64_t prp_count = 0;
  factor_tally factors;
};

// The tests of the survivors of one band in a run, made once per band the
// range touches: the band's base powers and the candidates' residues. A
// path that runs the Fermat tests of several survivors together keeps
// them waiting until its lanes are full or finish() is called; either way
// the probable primes are screened, and their result lines printed, in
// increasing k.
class band_tests {
 public:
  virtual ~band_tests() = default;
  // The Fermat test of N = k*2^n+1 and, when it passes, the pair screen and
  // confirm_divisor for every equal pair, in the screen's order, now or
  // with the survivors its group waits for; what they find goes into
  // tally. k must be odd with N in this band, above the survivors before.
  virtual void add_survivor(std::uint64_t k, band_tally& tally) = 0;
  // Tests every survivor still waiting.
  virtual void finish(band_tally& tally) = 0;
};

// The tests of band L for exponent n, first candidate k0*2^n+1 of the
// band, on the kernel's rows, two survivors at a time.
template <int L, mont_kernel kernel = mont_kernel::portable>
std::unique_ptr<band_tests> make_band_tests(std::uint64_t k0, std::uint32_t n);

// The same on the lanes of the engine E (a lane_engine of L limbs and
// band_lanes_for(L) lanes) where E takes n, and on the kernel's rows where
// it does not (band 2 below the digit width); the screen's products on the
// kernel's rows, the scalar kernel of E's path. Defined in
// band_candidate_lanes.hpp, instantiated per band beside the band's kernels.
template <int L, class E, mont_kernel kernel>
std::unique_ptr<band_tests> make_band_lane_tests(std::uint64_t k0, std::uint32_t n);

// The start-up self-check of band L's scalar kernels at exponent n: the
// Fermat verdict and the limbs of the twelve screen residues of each of
// four fixed k of the band (its least and greatest k and two between), from
// base powers cut to a few squarings. Every kernel of the band's shape at
// n runs: products, squares and the way out of the form.
template <int L, mont_kernel kernel = mont_kernel::portable>
std::vector<mp_limb_t> band_self_check_limbs(std::uint32_t n);

// The start-up self-check of band L's lanes: what its fixed candidates, one
// group for every reduction shape of either engine's digits, give on the
// engine E's lanes, or with E = void on the portable arithmetic, as one
// vector of limbs (band_candidate_lanes.hpp).
template <int L, class E>
std::vector<mp_limb_t> band_check_results();

}  // namespace sorvek
