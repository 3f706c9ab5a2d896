// The ways into and out of the IFMA engine's radix 2^728: ns per conversion
// through N's form (into_radix, out_of_radix) against the GMP division and
// the Montgomery step they replaced, which live here as the baselines.
//
// Each iteration converts 256 moduli of one n, the way a group's lanes are
// filled and emptied: independent calls, so the figure is a throughput. In
// is base 11's numerator 11^128*2^704, the longest a search converts; out is
// a value below 2N. n = 640 is the profiled run's (k below 2^24), n = 577
// the two-limb shape with k near 2^64, where the quotient chain is longest.
#include "arith/batch/lane_digits.hpp"
#include "arith/modulus.hpp"
#include "bench_candidates.hpp"
#include "candidate/base_powers.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace sorvek {

namespace {

constexpr int radix_shift = 728 - 704;
constexpr int moduli_per_iteration = 256;

// The division into the radix before N's form was used: one mpn_tdiv_qr of
// numerator*2^shift by N.
wide_limbs<> into_radix_by_division(const mp_limb_t* numerator, mp_size_t nn,
                                    const residue704& N) {
  mp_limb_t shifted[numerator_limbs + 1];
  shifted[nn] = mpn_lshift(shifted, numerator, nn, radix_shift);
  mp_limb_t quotient[numerator_limbs + 1 - residue_limbs + 1];
  wide_limbs<> rem{};
  mpn_tdiv_qr(quotient, rem.data(), 0, shifted, nn + 1, N.data(), residue_limbs);
  return rem;
}

// The way out before: a Montgomery step of shift bits, q = -v mod 2^shift.
void out_of_radix_by_montgomery(residue704& x, wide_limbs<> v, const residue704& N) {
  const mp_limb_t q = (0 - v[0]) & ((mp_limb_t{1} << radix_shift) - 1);
  v[residue_limbs] += mpn_addmul_1(v.data(), N.data(), residue_limbs, q);
  mpn_rshift(v.data(), v.data(), residue_limbs + 1, radix_shift);
  if (v[residue_limbs] != 0 || mpn_cmp(v.data(), N.data(), residue_limbs) >= 0) {
    v[residue_limbs] -= mpn_sub_n(v.data(), v.data(), N.data(), residue_limbs);
  }
  std::copy_n(v.begin(), residue_limbs, x.begin());
}

struct conversion_case {
  std::vector<residue704> N;
  std::vector<wide_limbs<>> below_2N;
  base_powers powers;
};

// Odd k at this n (near 2^64 at least_n, below 2^24 otherwise), each N
// with a value below 2N.
const conversion_case& conversion_case_for(std::uint32_t n) {
  static std::vector<std::pair<std::uint32_t, conversion_case>> made;
  for (const auto& [made_n, c] : made) {
    if (made_n == n) return c;
  }
  conversion_case c;
  prepare_base_powers(c.powers, 1, n);
  std::mt19937_64 gen(0x736f72766b637676);
  const int k_bits = n == least_n ? 64 : 24;
  for (int i = 0; i < moduli_per_iteration; ++i) {
    std::uint64_t k = gen() >> (64 - k_bits) | 1;
    if (n <= greatest_two_limb_n) k |= std::uint64_t{1} << 63;
    const residue704 N = make_modulus(k, n);
    // v = N + w with w < N (w's limbs within N's, its limb 0 zero): at or
    // above N, below 2N, so that both ways take their last correction.
    residue704 w{};
    for (int j = 1; j < residue_limbs; ++j) w[j] = gen() & N[j];
    wide_limbs<> v{};
    v[residue_limbs] = mpn_add_n(v.data(), N.data(), w.data(), residue_limbs);
    c.N.push_back(N);
    c.below_2N.push_back(v);
  }
  // The two ways must agree before either is timed.
  for (int i = 0; i < moduli_per_iteration; ++i) {
    const mp_limb_t* numerator = c.powers.base_power[base_11].data();
    if (into_radix<residue_limbs>(numerator, numerator_limbs, c.N[i], radix_shift) !=
        into_radix_by_division(numerator, numerator_limbs, c.N[i])) {
      bench_fail("into_radix disagrees with GMP's division");
    }
    residue704 form, montgomery;
    out_of_radix<residue_limbs>(form, c.below_2N[i], c.N[i], radix_shift);
    out_of_radix_by_montgomery(montgomery, c.below_2N[i], c.N[i]);
    if (form != montgomery) bench_fail("out_of_radix disagrees with the Montgomery step");
  }
  made.emplace_back(n, std::move(c));
  return made.back().second;
}

template <bool by_form>
void bm_into_radix(benchmark::State& state) {
  const conversion_case& c = conversion_case_for(static_cast<std::uint32_t>(state.range(0)));
  const mp_limb_t* numerator = c.powers.base_power[base_11].data();
  for (auto _ : state) {
    for (const residue704& N : c.N) {
      wide_limbs<> r = by_form
                           ? into_radix<residue_limbs>(numerator, numerator_limbs, N, radix_shift)
                           : into_radix_by_division(numerator, numerator_limbs, N);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * moduli_per_iteration);
}

template <bool by_form>
void bm_out_of_radix(benchmark::State& state) {
  const conversion_case& c = conversion_case_for(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < moduli_per_iteration; ++i) {
      residue704 x;
      if (by_form) {
        out_of_radix<residue_limbs>(x, c.below_2N[i], c.N[i], radix_shift);
      } else {
        out_of_radix_by_montgomery(x, c.below_2N[i], c.N[i]);
      }
      benchmark::DoNotOptimize(x);
    }
  }
  state.SetItemsProcessed(state.iterations() * moduli_per_iteration);
}

BENCHMARK(bm_into_radix<true>)->Name("into_radix_form")->Arg(least_n)->Arg(640);
BENCHMARK(bm_into_radix<false>)->Name("into_radix_division")->Arg(least_n)->Arg(640);
BENCHMARK(bm_out_of_radix<true>)->Name("out_of_radix_form")->Arg(least_n)->Arg(640);
BENCHMARK(bm_out_of_radix<false>)->Name("out_of_radix_montgomery")->Arg(least_n)->Arg(640);

}  // namespace

}  // namespace sorvek
