// self_check_residues: the fixed candidates of the self-check through one
// path's stages.
//
// Seven or eight candidates per shape fill each engine's lanes once and
// leave a partly filled group. The chains are cut to a few squarings, which tests the
// same kernels as n of them; the exponent k of the Fermat tests stays
// whole, so its products run too.
#include "candidate/path_self_check.hpp"

#include "candidate/path_stages.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace sorvek {

namespace {

static_assert(max_prp_lanes <= self_check_shape::max_candidates);

// The k of each shape, least first: base powers are made for the least.
// Between them the groups take every kernel shape of both batch engines:
// 601 K of two 52-bit digits and three 51-bit ones (and two for its least
// k alone), 617 three 52-bit digits, 640 one digit for its small k and two
// for its large ones, 690 one digit.
constexpr self_check_shape check_shapes[] = {
    {601,
     {(std::uint64_t{1} << 39) + 1, 0x1234567890abcdefu, 0x5555555555555555u, 0x6a09e667f3bcc909u,
      0x7fffffffffffff01u, 0x7fffffffffffff3fu, 0x7ffffffffffffff1u, 0x7fffffffffffffffu},
     8},
    {617,
     {(std::uint64_t{1} << 62) + 1, 0x6a09e667f3bcc909u, 0x7fffffffffffff01u, 0x9e3779b97f4a7c15u,
      0xbb67ae8584caa73bu, 0xd6e8feb86659fd93u, 0xfffffffffffffe01u, 0xffffffffffffffffu},
     8},
    {640,
     {1, 3, 5, 7, 9, (std::uint64_t{1} << 40) + 1, 0x1234567890abcdefu, 0xffffffffffffffffu},
     8},
    {690, {1, 3, 141, 1025, 4097, 12345, 16383}, 7},
};

constexpr std::uint32_t check_squarings = 9;

template <modulus_shape shape, path_kernels use>
void check_one_shape(std::vector<residue704>& out, const self_check_shape& cs) {
  auto powers = std::make_unique<base_powers>();
  prepare_base_powers(*powers, cs.k[0], cs.n);
  powers->remaining_squarings = check_squarings;

  std::array<candidate_residues, self_check_shape::max_candidates> c;
  for (int first = 0; first < cs.count; first += use.prp_lanes) {
    const int count = std::min(use.prp_lanes, cs.count - first);
    const std::array<bool, max_prp_lanes> passed =
        prp_test_group<shape, use>(&c[first], *powers, &cs.k[first], count, cs.n);
    for (int i = 0; i < count; ++i) out.push_back({passed[i] ? 1u : 0u});
  }
  // Screens of as many candidates as the path takes together, then of one.
  const int together = std::min(use.screen_primes, cs.count - 1);
  compute_screen_residues_group<shape, use>(&c[0], *powers, &cs.k[0], together, cs.n);
  for (int i = together; i < cs.count; ++i) {
    compute_screen_residues_group<shape, use>(&c[i], *powers, &cs.k[i], 1, cs.n);
  }
  for (int i = 0; i < cs.count; ++i) {
    out.insert(out.end(), c[i].screen_residues.begin() + 1, c[i].screen_residues.end());
  }
}

}  // namespace

std::span<const self_check_shape> self_check_shapes() { return check_shapes; }

std::vector<residue704> self_check_residues(const arith_path& path) {
  std::vector<residue704> out;
  with_path_kernels(path, [&]<path_kernels use>() {
    for (const self_check_shape& cs : check_shapes) {
      if (shape_for(cs.n) == modulus_shape::one_limb) {
        check_one_shape<modulus_shape::one_limb, use>(out, cs);
      } else {
        check_one_shape<modulus_shape::two_limb, use>(out, cs);
      }
    }
  });
  return out;
}

}  // namespace sorvek
