// The reductions through N = k*2^n+1's form (form_reduce.hpp) against GMP's
// mpz_mod and mpz_invert: u*2^e mod N on the way into a radix, v*2^-b mod N
// on the way out, and k and n read back from N.
//
// The moduli are a table of both shapes at their ends (k across limbs 9 and
// 10 or in limb 10 alone, the least and greatest n, k = 1 and k near 2^64),
// where a shift count or a limb index off by one shows, and then random k
// and n. The inputs run from 0 to all-ones limbs of every length a caller
// passes, so that the quotient chain takes its longest path.
//
// The same three at the bands' sizes (form_reduce_bands): moduli at each
// band's least, first one-limb and greatest n with k at both ends of its
// range, where N sits just above 2^(64L-64) or just below 2^(64L).
#include "arith/band/band.hpp"
#include "arith/band/modulus.hpp"
#include "arith/form_reduce.hpp"
#include "arith/modulus.hpp"
#include "arith/residue704.hpp"
#include "mont_cases.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace sorvek {
namespace {

constexpr std::uint64_t seed = 0x736f72766b666f72;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::guarded_residue;
using test_support::hex;
using test_support::mpz_value;
using test_support::sentinel;
using test_support::set_limbs;
constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

struct form_case {
  const char* what;
  std::uint64_t k;
  std::uint32_t n;
};

constexpr form_case form_cases[] = {
    {"n=577, k=2^63+1: the least n, the least two-limb N", top_bit + 1, 577},
    {"n=577, k=2^64-1: the least n, k at the top of its word", all_ones, 577},
    {"n=600, k=2^64-3", all_ones - 2, 600},
    {"n=639, k=3: k across limbs 9 and 10, mostly in 9", 3, 639},
    {"n=639, k=2^64-1: the greatest two-limb N", all_ones, 639},
    {"n=640, k=1: N = 2^640+1, k alone in limb 10 at bit 0", 1, 640},
    {"n=640, k=2^64-1: the greatest N, just below 2^704", all_ones, 640},
    {"n=641, k=2^63-1", top_bit - 1, 641},
    {"n=677, k=2^27-1", (std::uint64_t{1} << 27) - 1, 677},
    {"n=703, k=1: the greatest n, N = 2^703+1", 1, 703},
};

std::vector<form_case> moduli(std::mt19937_64& gen) {
  std::vector<form_case> all(std::begin(form_cases), std::end(form_cases));
  std::uniform_int_distribution<std::uint32_t> pick_n(least_n, greatest_n);
  for (int i = 0; i < 40; ++i) {
    const std::uint32_t n = pick_n(gen);
    all.push_back({"random k and n", test_support::random_k(gen, n), n});
  }
  return all;
}

std::string describe(const form_case& c) {
  return (testing::Message() << c.what << " (k = " << c.k << ", n = " << c.n << ")").GetString();
}

// The inputs of mul_2exp_mod_form: every length a caller passes (the 12
// limbs of R, the 22 of a numerator, a residue's 11), each all-ones and
// random, and the numerators v*2^704 of N-1, N and the largest base power.
std::vector<std::vector<mp_limb_t>> inputs(const residue704& N, std::mt19937_64& gen) {
  std::vector<std::vector<mp_limb_t>> all;
  all.push_back({});
  all.push_back(std::vector<mp_limb_t>(numerator_limbs, 0));
  all.push_back({1});
  for (int len : {1, 2, 10, 11, 12, 21, 22, 23}) {
    all.push_back(std::vector<mp_limb_t>(len, all_ones));
    std::vector<mp_limb_t> random(len);
    for (mp_limb_t& w : random) w = gen();
    all.push_back(random);
  }
  all.push_back(std::vector<mp_limb_t>(N.begin(), N.end()));
  mpz_value eleven;
  mpz_ui_pow_ui(eleven.v, 11, 128);
  residue704 base_power = test_support::residue_of(eleven.v);
  residue704 n_minus_1 = N;
  n_minus_1[0] = 0;
  const residue704* const numerator_values[] = {&n_minus_1, &N, &base_power};
  for (const residue704* v : numerator_values) {
    std::vector<mp_limb_t> numerator(numerator_limbs, 0);
    std::copy(v->begin(), v->end(), numerator.begin() + residue_limbs);
    all.push_back(numerator);
  }
  return all;
}

TEST(form_of, reads_back_k_and_n) {
  std::mt19937_64 gen(seed);
  for (const form_case& c : moduli(gen)) {
    SCOPED_TRACE(describe(c));
    const modulus_form f = form_of(make_modulus(c.k, c.n));
    EXPECT_EQ(f.k, c.k);
    EXPECT_EQ(f.n, c.n);
  }
}

TEST(mul_2exp_mod_form, matches_mpz) {
  SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
  std::mt19937_64 gen(seed);
  mpz_value N_z, u_z, want_z;
  for (const form_case& c : moduli(gen)) {
    SCOPED_TRACE(describe(c));
    const residue704 N = make_modulus(c.k, c.n);
    set_limbs(N_z.v, N.data(), residue_limbs);
    for (const std::vector<mp_limb_t>& u : inputs(N, gen)) {
      for (unsigned e : {0u, 1u, 10u, 24u, 63u}) {
        set_limbs(u_z.v, u.data(), u.size());
        mpz_mul_2exp(want_z.v, u_z.v, e);
        mpz_mod(want_z.v, want_z.v, N_z.v);
        guarded_residue r;
        r.r.fill(sentinel);
        mul_2exp_mod_form(r.r, u.data(), static_cast<mp_size_t>(u.size()), e, N);
        ASSERT_EQ(hex(r.r), hex(test_support::residue_of(want_z.v)))
            << "u = " << hex(u.data(), static_cast<int>(u.size())) << ", e = " << e;
        ASSERT_EQ(r.before, sentinel);
        ASSERT_EQ(r.after, sentinel);
      }
    }
  }
}

TEST(div_2exp_mod_form, matches_mpz) {
  SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
  std::mt19937_64 gen(seed);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, seed);
  mpz_value N_z, v_z, inverse_z, want_z;
  for (const form_case& c : moduli(gen)) {
    SCOPED_TRACE(describe(c));
    const residue704 N = make_modulus(c.k, c.n);
    set_limbs(N_z.v, N.data(), residue_limbs);
    for (unsigned b : {1u, 10u, 24u, 63u}) {
      mpz_set_ui(inverse_z.v, 1);
      mpz_mul_2exp(inverse_z.v, inverse_z.v, b);
      ASSERT_NE(mpz_invert(inverse_z.v, inverse_z.v, N_z.v), 0);
      // Every class of [0, 2N), the ends among them, and random ones.
      for (int i = 0; i < 64; ++i) {
        if (i == 0) {
          mpz_mul_2exp(v_z.v, N_z.v, 1);
          mpz_sub_ui(v_z.v, v_z.v, 1);
        } else {
          test_support::pick_operand(v_z.v, N_z.v, gen, state);
        }
        std::array<mp_limb_t, residue_limbs + 1> v{};
        std::size_t count = 0;
        mpz_export(v.data(), &count, -1, sizeof(mp_limb_t), 0, 0, v_z.v);
        mpz_mul(want_z.v, v_z.v, inverse_z.v);
        mpz_mod(want_z.v, want_z.v, N_z.v);
        guarded_residue r;
        r.r.fill(sentinel);
        div_2exp_mod_form(r.r, v, b, N);
        ASSERT_EQ(hex(r.r), hex(test_support::residue_of(want_z.v)))
            << "v = " << hex(v.data(), residue_limbs + 1) << ", b = " << b;
        ASSERT_EQ(r.before, sentinel);
        ASSERT_EQ(r.after, sentinel);
      }
    }
  }
  gmp_randclear(state);
}

// The moduli of band L: the least, first one-limb and greatest n, each
// with k at both ends and one random k, and random n.
template <int L>
std::vector<form_case> band_moduli(std::mt19937_64& gen) {
  std::vector<form_case> all;
  const auto add_ends = [&](std::uint32_t n) {
    const std::uint64_t lo = band::least_k(L, n), hi = band::greatest_k(L, n);
    all.push_back({"least k", lo | 1, n});
    all.push_back({"greatest k", hi, n});
    const std::uint64_t span = hi - lo;
    all.push_back({"random k", (lo + (span == all_ones ? gen() : gen() % (span + 1))) | 1, n});
  };
  for (const std::uint32_t n : {band::least_n(L), band::least_one_limb_n(L), band::greatest_n(L)}) {
    add_ends(n);
  }
  std::uniform_int_distribution<std::uint32_t> pick_n(band::least_n(L), band::greatest_n(L));
  for (int i = 0; i < 4; ++i) add_ends(pick_n(gen));
  return all;
}

// For band L, against mpz: form_of reads back k and n, u*2^e mod N for u
// of every length from 0 to 2L+1 limbs (all-ones and random), and
// v*2^-b mod N for v across [0, 2N), each with a sentinel on both sides.
template <int L>
void check_band_forms(std::mt19937_64& gen, gmp_randstate_t state) {
  using limbs = std::array<mp_limb_t, L>;
  struct guarded {
    mp_limb_t before = sentinel;
    limbs r;
    mp_limb_t after = sentinel;
  };
  mpz_value N_z, u_z, want_z, inverse_z;
  for (const form_case& c : band_moduli<L>(gen)) {
    SCOPED_TRACE(testing::Message() << "L = " << L << ", " << describe(c));
    ASSERT_EQ(band::band_of(c.k, c.n), L);
    const limbs N = band::make_modulus<L>(c.k, c.n);
    const modulus_form f = form_of<L>(N);
    EXPECT_EQ(f.k, c.k);
    EXPECT_EQ(f.n, c.n);
    set_limbs(N_z.v, N.data(), L);

    std::vector<std::vector<mp_limb_t>> us = {{}, {1}, std::vector<mp_limb_t>(N.begin(), N.end())};
    for (int len : {1, L - 1, L, L + 1, 2 * L, 2 * L + 1}) {
      us.push_back(std::vector<mp_limb_t>(len, all_ones));
      std::vector<mp_limb_t> random(len);
      for (mp_limb_t& w : random) w = gen();
      us.push_back(random);
    }
    for (const std::vector<mp_limb_t>& u : us) {
      for (const unsigned e : {0u, 1u, 28u, 63u}) {
        if (e > c.n) continue;
        set_limbs(u_z.v, u.data(), u.size());
        mpz_mul_2exp(want_z.v, u_z.v, e);
        mpz_mod(want_z.v, want_z.v, N_z.v);
        guarded g;
        g.r.fill(sentinel);
        mul_2exp_mod_form<L>(g.r, u.data(), static_cast<mp_size_t>(u.size()), e, N);
        limbs want{};
        std::size_t count = 0;
        mpz_export(want.data(), &count, -1, sizeof(mp_limb_t), 0, 0, want_z.v);
        ASSERT_EQ(hex(g.r.data(), L), hex(want.data(), L))
            << "u = " << hex(u.data(), static_cast<int>(u.size())) << ", e = " << e;
        ASSERT_TRUE(g.before == sentinel && g.after == sentinel);
      }
    }

    for (const unsigned b : {1u, 25u, 28u, 63u}) {
      if (b > c.n) continue;
      mpz_set_ui(inverse_z.v, 1);
      mpz_mul_2exp(inverse_z.v, inverse_z.v, b);
      ASSERT_NE(mpz_invert(inverse_z.v, inverse_z.v, N_z.v), 0);
      for (int i = 0; i < 16; ++i) {
        if (i == 0) {
          mpz_mul_2exp(u_z.v, N_z.v, 1);
          mpz_sub_ui(u_z.v, u_z.v, 1);
        } else {
          test_support::pick_operand(u_z.v, N_z.v, gen, state);
        }
        std::array<mp_limb_t, L + 1> v{};
        std::size_t count = 0;
        mpz_export(v.data(), &count, -1, sizeof(mp_limb_t), 0, 0, u_z.v);
        mpz_mul(want_z.v, u_z.v, inverse_z.v);
        mpz_mod(want_z.v, want_z.v, N_z.v);
        guarded g;
        g.r.fill(sentinel);
        div_2exp_mod_form<L>(g.r, v, b, N);
        limbs want{};
        mpz_export(want.data(), &count, -1, sizeof(mp_limb_t), 0, 0, want_z.v);
        ASSERT_EQ(hex(g.r.data(), L), hex(want.data(), L))
            << "v = " << hex(v.data(), L + 1) << ", b = " << b;
        ASSERT_TRUE(g.before == sentinel && g.after == sentinel);
      }
    }
  }
}

// For band L, against mpz: mul_2exp_mod_form_lanes on the three moduli of
// each n of band_moduli side by side (least, greatest and a random k). The
// lanes' inputs differ but share a length, from 0 to 2L+1 limbs: all-ones,
// random, zero, N-1 and N-1 in a numerator's top half, rotated across the
// lanes, so that a lane already below 2^n (zero, or one limb) steps beside
// lanes that take the longest quotient chain.
template <int L>
void check_band_form_lanes(std::mt19937_64& gen) {
  using limbs = std::array<mp_limb_t, L>;
  constexpr int lanes = 3;
  const std::vector<form_case> cases = band_moduli<L>(gen);
  ASSERT_EQ(cases.size() % lanes, 0u);
  mpz_value N_z, u_z, want_z;
  for (std::size_t g = 0; g < cases.size(); g += lanes) {
    std::array<limbs, lanes> N;
    std::array<std::uint64_t, lanes> k;
    const std::uint32_t n = cases[g].n;
    for (int j = 0; j < lanes; ++j) {
      ASSERT_EQ(cases[g + j].n, n);
      k[j] = cases[g + j].k;
      N[j] = band::make_modulus<L>(k[j], n);
    }
    SCOPED_TRACE(testing::Message() << "L = " << L << ", n = " << n << ", k = " << k[0] << ", "
                                    << k[1] << ", " << k[2]);
    for (const int len : {0, 1, L - 1, L, L + 1, 2 * L, 2 * L + 1}) {
      std::vector<std::vector<mp_limb_t>> kinds;
      kinds.push_back(std::vector<mp_limb_t>(len, all_ones));
      std::vector<mp_limb_t> random(len);
      for (mp_limb_t& w : random) w = gen();
      kinds.push_back(random);
      kinds.push_back(std::vector<mp_limb_t>(len, 0));
      std::vector<mp_limb_t> n_minus_1(len, 0), numerator(len, 0);
      for (int i = 0; i < std::min(len, L); ++i) n_minus_1[i] = N[0][i];
      if (len > 0) n_minus_1[0] &= ~mp_limb_t{1};
      for (int i = 0; i < L && L + i < len; ++i) numerator[L + i] = N[1][i];
      if (len > L) numerator[L] &= ~mp_limb_t{1};
      kinds.push_back(n_minus_1);
      kinds.push_back(numerator);
      for (std::size_t t = 0; t < kinds.size(); ++t) {
        const mp_limb_t* up[lanes];
        for (int j = 0; j < lanes; ++j) up[j] = kinds[(t + j) % kinds.size()].data();
        for (const unsigned e : {0u, 1u, 28u, 63u}) {
          if (e > n) continue;
          // The group's way in at L, and the lanes side by side at every L,
          // whichever way the group's takes.
          std::array<limbs, lanes + 1> r, side;
          for (limbs& x : r) x.fill(sentinel);
          side = r;
          mul_2exp_mod_form_lanes<L, lanes>(r.data(), up, len, e, k.data(), n, N.data(), lanes);
          detail::reduce_by_form_lanes<L, lanes>(side.data(), up, len, e, k.data(), n, N.data());
          for (int j = 0; j < lanes; ++j) {
            set_limbs(N_z.v, N[j].data(), L);
            set_limbs(u_z.v, up[j], len);
            mpz_mul_2exp(want_z.v, u_z.v, e);
            mpz_mod(want_z.v, want_z.v, N_z.v);
            limbs want{};
            std::size_t count = 0;
            mpz_export(want.data(), &count, -1, sizeof(mp_limb_t), 0, 0, want_z.v);
            ASSERT_EQ(hex(r[j].data(), L), hex(want.data(), L))
                << "lane " << j << ", u = " << hex(up[j], len) << ", e = " << e;
            ASSERT_EQ(hex(side[j].data(), L), hex(want.data(), L))
                << "side by side, lane " << j << ", u = " << hex(up[j], len) << ", e = " << e;
          }
          limbs untouched;
          untouched.fill(sentinel);
          ASSERT_EQ(r[lanes], untouched) << "written past the last lane";
          ASSERT_EQ(side[lanes], untouched) << "written past the last lane side by side";
        }
      }
    }
  }
}

// The lanes' division step by a reciprocal of k against the processor's
// 128/64 division: every k is a divisor after normalisation, and each step
// takes u1 < d. Its two corrections fire at the extremes of u1 and u0 (the
// second only rarely on random limbs), so the table pairs the largest and
// smallest normalised d with u1 = 0, 1, d-1 and u0 = 0, 1, all-ones, then
// random ones.
TEST(divide_step, matches_the_division_of_a_double_limb) {
  std::mt19937_64 gen(seed);
  const std::uint64_t top = std::uint64_t{1} << 63;
  std::vector<std::uint64_t> ks = {1, 3, top - 1, top + 1, ~std::uint64_t{0}, ~std::uint64_t{0} - 2};
  for (int i = 0; i < 64; ++i) ks.push_back((gen() >> (i % 63)) | 1);
  for (const std::uint64_t k : ks) {
    const detail::limb_divisor D = detail::divisor_of(k);
    ASSERT_EQ(D.d, k << D.s);
    ASSERT_NE(D.d >> 63, 0u);
    std::vector<std::pair<mp_limb_t, mp_limb_t>> u;
    for (const mp_limb_t u1 : {mp_limb_t{0}, mp_limb_t{1}, D.d - 1, D.d >> 1}) {
      for (const mp_limb_t u0 : {mp_limb_t{0}, mp_limb_t{1}, ~mp_limb_t{0}, D.d, D.d - 1}) {
        u.push_back({u1, u0});
      }
    }
    for (int i = 0; i < 2000; ++i) u.push_back({gen() % D.d, gen()});
    for (const auto& [u1, u0] : u) {
      const unsigned __int128 x = static_cast<unsigned __int128>(u1) << 64 | u0;
      mp_limb_t r;
      const mp_limb_t q = detail::divide_step(r, u1, u0, D);
      ASSERT_EQ(q, static_cast<mp_limb_t>(x / D.d)) << "k " << k << ", u " << u1 << ":" << u0;
      ASSERT_EQ(r, static_cast<mp_limb_t>(x % D.d)) << "k " << k << ", u " << u1 << ":" << u0;
    }
  }
}

TEST(form_reduce_bands, match_mpz_in_every_band) {
  SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
  std::mt19937_64 gen(seed);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, seed);
  [&]<int... i>(std::integer_sequence<int, i...>) {
    (check_band_forms<band::least_limbs + i>(gen, state), ...);
  }(std::make_integer_sequence<int, band::greatest_limbs - band::least_limbs + 1>{});
  gmp_randclear(state);
}

TEST(form_reduce_bands, lanes_match_mpz_in_every_band) {
  SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
  std::mt19937_64 gen(seed);
  [&]<int... i>(std::integer_sequence<int, i...>) {
    (check_band_form_lanes<band::least_limbs + i>(gen), ...);
  }(std::make_integer_sequence<int, band::greatest_limbs - band::least_limbs + 1>{});
}

}  // namespace
}  // namespace sorvek
