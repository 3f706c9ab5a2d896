// The ways into and out of the IFMA engine's radix 2^728: ns per conversion
// through N's form (into_radix, out_of_radix) against the GMP division and
// the Montgomery step they replaced, which live here as the baselines.
//
// Each iteration converts 256 moduli of one n, the way a group's lanes are
// filled and emptied: independent calls, so the figure is a throughput. In
// is base 11's numerator 11^128*2^704, the longest a search converts; out is
// a value below 2N. n = 640 is the profiled run's (k below 2^24), n = 577
// the two-limb shape with k near 2^64, where the quotient chain is longest.
//
// The same two at sorvek-any's band sizes (into_band_form, out_of_band_form,
// by the band's bits), against GMP's mpz_mod of the same numerator and, on
// the way out, mpz_mul by 2^-shift mod N before it: the numerator is base
// 11's 11^(2^j)*2^(64L) into the IFMA engine's radix, k of 30 bits at the
// profiled runs' n (78 at 128 bits, 206 at 256); into_band_form_lanes
// converts 32 lanes a call, as a batch engine's group does.
#include "arith/band/modulus.hpp"
#include "arith/batch/lane_digits.hpp"
#include "arith/modulus.hpp"
#include "bench_candidates.hpp"
#include "candidate/band_candidate.hpp"
#include "candidate/base_powers.hpp"

#include <benchmark/benchmark.h>

#include <memory>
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

// The limbs of an mpz below 2^(64(L+1)).
template <int L>
wide_limbs<L> wide_limbs_of(const mpz_t x) {
  wide_limbs<L> w{};
  std::size_t count = 0;
  mpz_export(w.data(), &count, -1, sizeof(mp_limb_t), 0, 0, x);
  return w;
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

// Band L's moduli of one n and their values below 2N, with the mpz
// figures of the baseline: the shifted numerator, each N and 2^-shift mod N.
template <int L>
struct band_conversion_case {
  static constexpr int shift = lane_digit_layout<52, L>::radix_shift;
  std::uint32_t n;
  std::vector<std::array<mp_limb_t, L>> N;
  std::vector<wide_limbs<L>> below_2N;
  band_base_powers<L> powers;
  mpz_t numerator_z;
  mpz_t N_z[moduli_per_iteration], inverse_z[moduli_per_iteration];
};

template <int L>
const band_conversion_case<L>& band_conversion_case_for(std::uint32_t n) {
  static std::vector<std::unique_ptr<band_conversion_case<L>>> made;
  for (const auto& c : made) {
    if (c->n == n) return *c;
  }
  auto c = std::make_unique<band_conversion_case<L>>();
  c->n = n;
  std::mt19937_64 gen(0x736f72766b626e64);
  const auto random_k = [&] { return (gen() >> 34) | (std::uint64_t{1} << 29) | 1; };
  const std::uint64_t k0 = random_k();
  if (band::band_of(k0, n) != L) bench_fail("band conversion case outside its band");
  prepare_band_base_powers<L>(c->powers, k0, n);
  const band::double_residue<L>& numerator = c->powers.base_power[base_11];
  mpz_init(c->numerator_z);
  mpz_import(c->numerator_z, 2 * L, -1, sizeof(mp_limb_t), 0, 0, numerator.data());
  mpz_mul_2exp(c->numerator_z, c->numerator_z, c->shift);
  mpz_t want;
  mpz_init(want);
  for (int i = 0; i < moduli_per_iteration; ++i) {
    const std::array<mp_limb_t, L> N = band::make_modulus<L>(random_k(), n);
    // v = N + w, w < N: at or above N, below 2N.
    std::array<mp_limb_t, L> w{};
    for (int j = 0; j < L; ++j) w[j] = gen() & N[j];
    wide_limbs<L> v{};
    v[L] = mpn_add_n(v.data(), N.data(), w.data(), L);
    c->N.push_back(N);
    c->below_2N.push_back(v);
    mpz_init(c->N_z[i]);
    mpz_import(c->N_z[i], L, -1, sizeof(mp_limb_t), 0, 0, N.data());
    mpz_init_set_ui(c->inverse_z[i], 1);
    mpz_mul_2exp(c->inverse_z[i], c->inverse_z[i], c->shift);
    if (mpz_invert(c->inverse_z[i], c->inverse_z[i], c->N_z[i]) == 0) bench_fail("no 2^-shift");

    // Both ways must agree before either is timed.
    mpz_mod(want, c->numerator_z, c->N_z[i]);
    if (into_radix<L>(numerator.data(), 2 * L, N, c->shift) != wide_limbs_of<L>(want)) {
      bench_fail("into_radix disagrees with mpz_mod at a band size");
    }
    mpz_import(want, L + 1, -1, sizeof(mp_limb_t), 0, 0, v.data());
    mpz_mul(want, want, c->inverse_z[i]);
    mpz_mod(want, want, c->N_z[i]);
    std::array<mp_limb_t, L> x;
    out_of_radix<L>(x, v, N, c->shift);
    wide_limbs<L> x_wide{};
    std::copy(x.begin(), x.end(), x_wide.begin());
    if (x_wide != wide_limbs_of<L>(want)) bench_fail("out_of_radix disagrees with mpz at a band size");
  }
  mpz_clear(want);
  made.push_back(std::move(c));
  return *made.back();
}

template <int L, bool by_form>
void bm_into_band(benchmark::State& state) {
  const auto& c = band_conversion_case_for<L>(static_cast<std::uint32_t>(state.range(0)));
  const mp_limb_t* numerator = c.powers.base_power[base_11].data();
  mpz_t r;
  mpz_init2(r, 64 * (L + 1));
  for (auto _ : state) {
    for (int i = 0; i < moduli_per_iteration; ++i) {
      if constexpr (by_form) {
        wide_limbs<L> x = into_radix<L>(numerator, 2 * L, c.N[i], c.shift);
        benchmark::DoNotOptimize(x);
      } else {
        mpz_mod(r, c.numerator_z, c.N_z[i]);
        benchmark::DoNotOptimize(r->_mp_d[0]);
      }
    }
  }
  mpz_clear(r);
  state.SetItemsProcessed(state.iterations() * moduli_per_iteration);
}

// The same numerator into a group of 32 lanes at once, as to_form_lanes
// brings a batch engine's lanes in.
template <int L>
void bm_into_band_lanes(benchmark::State& state) {
  constexpr int lanes = 32;
  static_assert(moduli_per_iteration % lanes == 0);
  const auto& c = band_conversion_case_for<L>(static_cast<std::uint32_t>(state.range(0)));
  std::vector<std::uint64_t> k;
  for (const auto& N : c.N) k.push_back(form_of<L>(N).k);
  const mp_limb_t* numerators[lanes];
  for (const mp_limb_t*& u : numerators) u = c.powers.base_power[base_11].data();
  for (int i = 0; i < moduli_per_iteration; i += lanes) {
    std::array<std::array<mp_limb_t, L>, lanes> x;
    mul_2exp_mod_form_lanes<L, lanes>(x.data(), numerators, 2 * L, c.shift, &k[i], c.n, &c.N[i],
                                      lanes);
    for (int j = 0; j < lanes; ++j) {
      wide_limbs<L> wide{};
      std::copy(x[j].begin(), x[j].end(), wide.begin());
      if (wide != into_radix<L>(numerators[j], 2 * L, c.N[i + j], c.shift)) {
        bench_fail("the lanes disagree with into_radix at a band size");
      }
    }
  }
  for (auto _ : state) {
    for (int i = 0; i < moduli_per_iteration; i += lanes) {
      std::array<std::array<mp_limb_t, L>, lanes> x;
      mul_2exp_mod_form_lanes<L, lanes>(x.data(), numerators, 2 * L, c.shift, &k[i], c.n,
                                        &c.N[i], lanes);
      benchmark::DoNotOptimize(x);
    }
  }
  state.SetItemsProcessed(state.iterations() * moduli_per_iteration);
}

template <int L, bool by_form>
void bm_out_of_band(benchmark::State& state) {
  const auto& c = band_conversion_case_for<L>(static_cast<std::uint32_t>(state.range(0)));
  mpz_t v, r;
  mpz_init2(v, 64 * (L + 1));
  mpz_init2(r, 64 * (2 * L + 2));
  for (auto _ : state) {
    for (int i = 0; i < moduli_per_iteration; ++i) {
      if constexpr (by_form) {
        std::array<mp_limb_t, L> x;
        out_of_radix<L>(x, c.below_2N[i], c.N[i], c.shift);
        benchmark::DoNotOptimize(x);
      } else {
        mpz_import(v, L + 1, -1, sizeof(mp_limb_t), 0, 0, c.below_2N[i].data());
        mpz_mul(r, v, c.inverse_z[i]);
        mpz_mod(r, r, c.N_z[i]);
        benchmark::DoNotOptimize(r->_mp_d[0]);
      }
    }
  }
  mpz_clear(v);
  mpz_clear(r);
  state.SetItemsProcessed(state.iterations() * moduli_per_iteration);
}

BENCHMARK(bm_into_band<2, true>)->Name("into_band_form/128")->Arg(78);
BENCHMARK(bm_into_band_lanes<2>)->Name("into_band_form_lanes/128")->Arg(78);
BENCHMARK(bm_into_band<2, false>)->Name("into_band_mpz_mod/128")->Arg(78);
BENCHMARK(bm_into_band<4, true>)->Name("into_band_form/256")->Arg(206);
BENCHMARK(bm_into_band_lanes<4>)->Name("into_band_form_lanes/256")->Arg(206);
BENCHMARK(bm_into_band<4, false>)->Name("into_band_mpz_mod/256")->Arg(206);
BENCHMARK(bm_out_of_band<2, true>)->Name("out_of_band_form/128")->Arg(78);
BENCHMARK(bm_out_of_band<2, false>)->Name("out_of_band_mpz_mod/128")->Arg(78);
BENCHMARK(bm_out_of_band<4, true>)->Name("out_of_band_form/256")->Arg(206);
BENCHMARK(bm_out_of_band<4, false>)->Name("out_of_band_mpz_mod/256")->Arg(206);

}  // namespace

}  // namespace sorvek
