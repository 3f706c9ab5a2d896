// The pair screen: the twelve residues against GMP, the pairs it finds for
// the known factors, and the order and first-row rule of its comparisons on
// fixtures of residues.
#include "candidate/pair_screen.hpp"

#include "candidate/path_stages.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

using test_support::hex;
using test_support::mpz_value;
using test_support::residue_of;
using test_support::set_candidate;

// The residues of a probable prime through one path's stages: its Fermat
// test, then its screen, alone or, where the path screens several primes
// together, beside another candidate, the same k again, in every other
// slot.
void screen_residues_of(candidate_residues& c, const base_powers& powers, std::uint64_t k,
                        std::uint32_t n, const arith_path& path) {
  with_path_kernels(path, [&]<path_kernels use>() {
    constexpr auto one = modulus_shape::one_limb, two = modulus_shape::two_limb;
    std::array<candidate_residues, max_screen_primes> group;
    std::array<std::uint64_t, max_screen_primes> ks;
    ks.fill(k);
    for (int i = 0; i < use.screen_primes; ++i) {
      if (shape_for(n) == one) {
        prp_test_group<one, use>(&group[i], powers, &k, 1, n);
      } else {
        prp_test_group<two, use>(&group[i], powers, &k, 1, n);
      }
    }
    if (shape_for(n) == one) {
      compute_screen_residues_group<one, use>(group.data(), powers, ks.data(), use.screen_primes, n);
    } else {
      compute_screen_residues_group<two, use>(group.data(), powers, ks.data(), use.screen_primes, n);
    }
    for (int i = 1; i < use.screen_primes; ++i) {
      for (std::uint32_t a = 1; a <= 12; ++a) {
        EXPECT_EQ(hex(group[i].screen_residues[a]), hex(group[0].screen_residues[a]))
            << "r" << a << " in slot " << i << " of the screen";
      }
    }
    c = group[0];
  });
}

// a^(2^n) * 2^704 mod N.
residue704 reference_residue(std::uint32_t a, std::uint64_t k, std::uint32_t n) {
  mpz_value N, e, r;
  set_candidate(N.v, k, n);
  mpz_setbit(e.v, n);
  mpz_set_ui(r.v, a);
  mpz_powm(r.v, r.v, e.v, N.v);
  mpz_mul_2exp(r.v, r.v, 704);
  mpz_mod(r.v, r.v, N.v);
  return residue_of(r.v);
}

// The residues need no prime N, so random k test them over both whole
// bands of n, with the least and greatest k of a band among them.
TEST(PairScreen, TwelveResiduesMatchGmpForBothShapesAndEveryWay) {
  std::mt19937_64 gen(0x736f72766b736372);
  struct band { std::uint32_t n_lo, n_hi; std::uint64_t least_k; };
  const band bands[] = {{577, 639, 0}, {640, 703, 1}};
  for (const band& b : bands) {
    for (int run = 0; run < 6; ++run) {
      const std::uint32_t n = run == 0 ? b.n_lo : run == 1 ? b.n_hi
                              : std::uniform_int_distribution<std::uint32_t>(b.n_lo, b.n_hi)(gen);
      const std::uint64_t k = run == 0 && n == 577 ? (std::uint64_t{1} << 63) + 1
                              : run == 1 && n == 703 ? 1
                                                     : test_support::random_k(gen, n);
      base_powers powers;
      prepare_base_powers(powers, k, n);
      for (const arith_path* path : arith_paths_of_this_cpu()) {
        SCOPED_TRACE("k " + std::to_string(k) + ", n " + std::to_string(n) + ", " + path->name);
        candidate_residues c;
        screen_residues_of(c, powers, k, n, *path);
        for (std::uint32_t a = 1; a <= 12; ++a) {
          EXPECT_EQ(hex(c.screen_residues[a]), hex(reference_residue(a, k, n))) << "r" << a;
        }
      }
    }
  }
}

std::vector<base_pair> pairs_of(const equal_pairs& found) {
  return {found.pairs.begin(), found.pairs.begin() + found.count};
}

std::string describe(const std::vector<base_pair>& pairs) {
  std::string text;
  for (const base_pair& p : pairs) {
    text += '(';
    text += std::to_string(p.a);
    text += ',';
    text += std::to_string(p.b);
    text += ')';
  }
  return text.empty() ? "none" : text;
}

TEST(PairScreen, KnownFactorsShowAsTheirPairsInOrder) {
  struct known_case {
    std::uint64_t k;
    std::uint32_t n;
    std::vector<base_pair> pairs;
  };
  const known_case cases[] = {
      {141, 640, {{11, 8}}},
      {23, 649, {{3, 2}, {7, 4}, {7, 6}, {9, 7}, {11, 8}, {12, 11}}},
      {891, 664, {{6, 1}}},
      {25567, 630, {{5, 4}}},        // two-limb shape
      {122137, 630, {{11, 1}}},
      {143, 640, {}},                // a prime with no factor
  };
  for (const known_case& c : cases) {
    base_powers powers;
    prepare_base_powers(powers, c.k, c.n);
    for (const arith_path* path : arith_paths_of_this_cpu()) {
      SCOPED_TRACE("k " + std::to_string(c.k) + ", n " + std::to_string(c.n) + ", " + path->name);
      candidate_residues residues;
      screen_residues_of(residues, powers, c.k, c.n, *path);
      EXPECT_EQ(describe(pairs_of(find_equal_pairs(residues.screen_residues))),
                describe(c.pairs));
    }
  }
}

// Residues that differ in every limb: entry a is a, then 1000 + a.
std::array<residue704, 13> distinct_residues() {
  std::array<residue704, 13> r{};
  for (std::uint32_t a = 1; a <= 12; ++a) {
    r[a].fill(1000 + a);
    r[a][0] = a;
  }
  return r;
}

// Every pair 1 <= b < a <= 12 that the screen compares, in its order of
// report, from the rule rather than from the screen's table: coprime, not
// two squares, with the (8, 1) and (2, 1) row first.
std::vector<base_pair> every_screened_pair_in_order() {
  std::vector<base_pair> pairs = {{2, 1}};
  auto square = [](std::uint32_t x) { return x == 1 || x == 4 || x == 9; };
  for (std::uint32_t a = 3; a <= 12; ++a) {
    for (std::uint32_t b = 1; b < a; ++b) {
      if ((a == 8 && b == 1) || std::gcd(a, b) != 1 || (square(a) && square(b))) continue;
      pairs.push_back({a, b});
    }
  }
  return pairs;
}

TEST(PairScreen, ComparisonsFollowTheFirstRowRuleAndTheTableOrder) {
  struct fixture_case {
    const char* what;
    void (*alter)(std::array<residue704, 13>&);
    std::vector<base_pair> pairs;
  };
  const fixture_case cases[] = {
      {"all distinct", [](auto&) {}, {}},
      {"r8 = r1 = r2: one call for (2, 1), none for (8, 1)",
       [](auto& r) { r[8] = r[2] = r[1]; }, {{2, 1}}},
      {"r8 = r1 alone", [](auto& r) { r[8] = r[1]; }, {{8, 1}}},
      {"r2 = r1 with r8 != r1: no call", [](auto& r) { r[2] = r[1]; }, {}},
      {"r8 and r1 agree in limb 0 only", [](auto& r) { r[8][0] = r[1][0]; }, {}},
      {"r11 and r8 differ in limb 10 only",
       [](auto& r) { r[11] = r[8]; r[11][10] ^= 1; }, {}},
      {"several equal pairs: one call each, in table order",
       [](auto& r) { r[12] = r[11] = r[8]; r[5] = r[3]; }, {{5, 3}, {11, 8}, {12, 11}}},
      {"pairs left out of the table are never called",
       [](auto& r) { r[4] = r[9] = r[1]; r[6] = r[2]; r[12] = r[10]; }, {}},
      {"all twelve equal", [](auto& r) { for (auto& x : r) x = r[1]; },
       every_screened_pair_in_order()},
  };
  for (const fixture_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<residue704, 13> r = distinct_residues();
    c.alter(r);
    EXPECT_EQ(describe(pairs_of(find_equal_pairs(r))), describe(c.pairs));
  }
  EXPECT_EQ(every_screened_pair_in_order().size(), std::size_t{max_equal_pairs});
}

}  // namespace
}  // namespace sorvek
