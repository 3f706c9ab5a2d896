// The tests of band L's survivors on a lane engine E (lane_engine.hpp at L
// limbs): the Fermat tests of E::lanes survivors at a time (prp_test_lanes)
// and the screen chains of E::lanes/4 probable primes at a time, four lanes
// each (screen_chains_lanes), with the same results, residues and result lines
// as the portable band tests. The screen's six products and the
// confirmations stay on the band's scalar arithmetic, on the scalar kernel
// of the engine's path (arith_path.hpp).
//
// Band 2's n below the digit width have N != 1 mod 2^digit_bits, so the
// engine's reduction by K alone does not hold: those n run the portable
// band tests (make_band_lane_tests).
//
// Also the start-up self-check of a band (band_check_results): fixed
// candidates for every reduction shape of the band's engines, through the
// lanes or the portable tests.
#pragma once

#include "arith/band/band.hpp"
#include "arith/batch/lane_engine.hpp"
#include "candidate/band_candidate_impl.hpp"
#include "candidate/prp_lanes.hpp"
#include "candidate/screen_chains_lanes.hpp"
#include "debug_assert.hpp"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace sorvek {

// The survivors of band L, n >= E::least_n, grouped for E's lanes (4 to
// 16 on the FMA engine, 8 to 32 on the IFMA one: fma_band_lanes_for,
// band_lanes_for); the screen's products on the scalar kernel.
template <int L, band::modulus_shape shape, class E, mont_kernel kernel>
class band_lane_tests final : public band_tests {
  static_assert(E::limbs == L && E::lanes % screen_chain_count == 0);
  static constexpr int lanes = E::lanes;
  static constexpr int screen_primes = lanes / screen_chain_count;

 public:
  band_lane_tests(std::uint64_t k0, std::uint32_t n) : n_(n) {
    ASSERT(n >= E::least_n);
    prepare_band_base_powers<L>(powers_, k0, n);
  }

  void add_survivor(std::uint64_t k, band_tally& tally) override {
    group_k_[group_size_++] = k;
    if (group_size_ == lanes) test_group(tally);
  }

  void finish(band_tally& tally) override {
    if (group_size_ > 0) test_group(tally);
    if (screen_size_ > 0) screen(tally);
  }

 private:
  void test_group(band_tally& tally) {
    const std::array<bool, lanes> passed = prp_test_lanes<E>(
        c_.data(), powers_, group_k_.data(), group_size_, n_, prp_residues_kept::passing_lanes);
    for (int lane = 0; lane < group_size_; ++lane) {
      if (!passed[lane]) continue;
      ++tally.prp_count;
      // The next group reuses the lanes, so a waiting prime keeps a copy.
      screened_[screen_size_] = c_[lane];
      screen_k_[screen_size_++] = group_k_[lane];
      if (screen_size_ == screen_primes) screen(tally);
    }
    group_size_ = 0;
  }

  // A lone prime fills the other prime's lanes with its own chains, whose
  // results land in the spare entry.
  void screen(band_tally& tally) {
    for (int i = screen_size_; i < screen_primes; ++i) {
      screened_[i] = screened_[0];
      screen_k_[i] = screen_k_[0];
    }
    screen_chains_lanes<E>(screened_.data(), powers_, screen_k_.data(), n_);
    for (int i = 0; i < screen_size_; ++i) {
      complete_band_screen_residues<L, shape, kernel>(screened_[i]);
      tally.factors += confirm_band_pairs<L>(screened_[i], screen_k_[i], n_);
    }
    screen_size_ = 0;
  }

  std::uint32_t n_;
  band_base_powers<L> powers_;
  std::array<band_candidate<L>, lanes> c_;
  std::array<std::uint64_t, lanes> group_k_;
  int group_size_ = 0;
  std::array<band_candidate<L>, screen_primes> screened_;
  std::array<std::uint64_t, screen_primes> screen_k_;
  int screen_size_ = 0;
};

// The tests of band L for exponent n, first candidate k0*2^n+1 of the band,
// on E's lanes where E takes n, on the band tests of the scalar kernel
// below that.
template <int L, class E, mont_kernel kernel>
std::unique_ptr<band_tests> make_band_lane_tests(std::uint64_t k0, std::uint32_t n) {
  if (n < E::least_n) return make_band_tests<L, kernel>(k0, n);
  if (band::shape_for(L, n) == band::modulus_shape::one_limb) {
    return std::make_unique<band_lane_tests<L, band::modulus_shape::one_limb, E, kernel>>(k0,
                                                                                            n);
  }
  return std::make_unique<band_lane_tests<L, band::modulus_shape::two_limb, E, kernel>>(k0, n);
}

// The fixed candidates of band L's self-check for one reduction shape of
// digits of digit_bits bits: n, and eight odd k spread over those whose K
// has exactly shape.kd digits, least first.
struct band_check_group {
  std::uint32_t n;
  std::array<std::uint64_t, 8> k;
};

template <int digit_bits, int L>
band_check_group band_check_group_for(lane_reduction_shape shape) {
  using u128 = unsigned __int128;
  const std::uint32_t first_n = std::max<std::uint32_t>(
      band::least_n(L), std::max<std::uint32_t>(digit_bits, digit_bits * shape.s));
  const std::uint32_t last_n = std::min<std::uint32_t>(band::greatest_n(L),
                                                       digit_bits * shape.s + digit_bits - 1);
  for (std::uint32_t n = first_n; n <= last_n; ++n) {
    const int r = static_cast<int>(n) - digit_bits * shape.s;
    // K = k*2^r in [2^(digit_bits*(kd-1)), 2^(digit_bits*kd)): k from lo to hi.
    const int least_bit = digit_bits * (shape.kd - 1) - r;  // of k
    const int bound_bit = digit_bits * shape.kd - r;
    u128 lo = least_bit <= 0 ? 1 : u128{1} << least_bit;
    u128 hi = bound_bit >= 64 ? ~std::uint64_t{0} : (u128{1} << bound_bit) - 1;
    lo = std::max<u128>(lo, band::least_k(L, n));
    hi = std::min<u128>(hi, band::greatest_k(L, n));
    lo |= 1;
    if (hi % 2 == 0) --hi;
    if (lo > hi) continue;
    band_check_group g{n, {}};
    const u128 span = (hi - lo) / 2;
    for (int j = 0; j < 8; ++j) {
      // Both ends and six between, spread so that high digits differ.
      g.k[j] = static_cast<std::uint64_t>(lo + 2 * (span * static_cast<u128>(j) / 7));
    }
    return g;
  }
  ASSERT(false);  // every shape of the band has its n and k
  return {};
}

constexpr std::uint32_t band_check_squarings = 9;

// What band L's candidates for one reduction shape of digits of
// digit_bits bits give through E's lanes, or with E = void through the
// portable band tests, appended to out: each candidate's Fermat verdict in
// the full group and in a group of the first three, its N, and its twelve
// screen residues from base powers cut to a few squarings. The screens
// run two primes together, then the last two alone.
template <int L, class E, int digit_bits>
void band_check_shape(std::vector<mp_limb_t>& out, lane_reduction_shape shape) {
  const band_check_group g = band_check_group_for<digit_bits, L>(shape);
  if constexpr (!std::is_void_v<E>) {
    // An n that E's lanes do not take runs the portable tests on this path too.
    if (g.n < E::least_n) return band_check_shape<L, void, digit_bits>(out, shape);
  }
  band_base_powers<L> powers;
  prepare_band_base_powers<L>(powers, g.k[0], g.n);
  powers.remaining_squarings = band_check_squarings;
  const auto run = [&]<band::modulus_shape ms>() {
    std::array<band_candidate<L>, 8> c;
    std::array<bool, 8> passed{};
    std::array<bool, 8> partly{};
    if constexpr (std::is_void_v<E>) {
      for (int i = 0; i < 8; ++i) passed[i] = band_prp_test<L, ms>(c[i], powers, g.k[i], g.n);
      partly = passed;
      for (int i = 0; i < 8; ++i) band_screen_chains<L, ms>(c[i], powers);
    } else {
      // The eight in groups of E's lanes: one group on eight lanes or more.
      for (int first = 0; first < 8; first += E::lanes) {
        const int count = std::min(E::lanes, 8 - first);
        const auto all =
            prp_test_lanes<E>(c.data() + first, powers, g.k.data() + first, count, g.n);
        std::copy(all.begin(), all.begin() + count, passed.begin() + first);
      }
      std::array<band_candidate<L>, 8> d;
      const auto some = prp_test_lanes<E>(d.data(), powers, g.k.data(), 3, g.n);
      std::copy(some.begin(), some.begin() + 3, partly.begin());
      std::copy(passed.begin() + 3, passed.end(), partly.begin() + 3);
      // The first six as many together as the lanes take, the last group
      // and the last two alone filled with copies of their first.
      constexpr int together = E::lanes / screen_chain_count;
      const auto screen = [&](int first, int count) {
        std::array<band_candidate<L>, together> s;
        std::array<std::uint64_t, together> k;
        for (int j = 0; j < together; ++j) {
          s[j] = c[first + (j < count ? j : 0)];
          k[j] = g.k[first + (j < count ? j : 0)];
        }
        screen_chains_lanes<E>(s.data(), powers, k.data(), g.n);
        for (int j = 0; j < count; ++j) c[first + j] = s[j];
      };
      for (int first = 0; first < 6; first += together) screen(first, std::min(together, 6 - first));
      screen(6, 1);
      screen(7, 1);
    }
    for (int i = 0; i < 8; ++i) {
      complete_band_screen_residues<L, ms>(c[i]);
      out.push_back(passed[i]);
      out.push_back(partly[i]);
      out.insert(out.end(), c[i].N.begin(), c[i].N.end());
      for (int a = 1; a <= 12; ++a) {
        out.insert(out.end(), c[i].screen_residues[a].begin(), c[i].screen_residues[a].end());
      }
    }
  };
  if (band::shape_for(L, g.n) == band::modulus_shape::one_limb) {
    run.template operator()<band::modulus_shape::one_limb>();
  } else {
    run.template operator()<band::modulus_shape::two_limb>();
  }
}

// band_check_shape for every shape of both engines' digits in band L.
template <int L, class E>
std::vector<mp_limb_t> band_check_results() {
  std::vector<mp_limb_t> out;
  const auto check_all = [&]<int digit_bits>() {
    constexpr auto shapes = reduction_shapes_of_band<digit_bits, L>();
    for (int i = 0; i < shapes.count; ++i) {
      band_check_shape<L, E, digit_bits>(out, shapes.shape[i]);
    }
  };
  check_all.template operator()<engine_digits<batch_engine::avx512_ifma>::bits>();
  check_all.template operator()<engine_digits<batch_engine::avx2_fma>::bits>();
  return out;
}

}  // namespace sorvek
