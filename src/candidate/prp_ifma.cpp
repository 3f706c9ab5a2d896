// prp_test_ifma: prp_test's (2^(2^n))^k = 1 (mod N) in eight lanes.
//
// Per batch: up to eight divisions into the IFMA form, remaining_squarings-1
// squarings of 2^(2^presquare_count) to T = 2^(2^n), then T^k lane by lane
// (a fixed window, every lane squaring together for the longest k, each
// multiplying by its own table entry), and one product by the plain 1 to
// leave Montgomery form. That last product gives a value congruent to
// 2^(N-1) and at most N: (a + Q*N)/2^728 < 2N/2^728 + N. The only such
// value congruent to 1 is 1 itself, so comparing the digits with 1, 0, ...,
// 0 decides the test exactly.
#include "candidate/prp_ifma.hpp"

#include "debug_assert.hpp"

namespace sorvek {

template <ifma_ops ops>
std::array<bool, ifma_wide_lanes> prp_test_ifma(candidate_residues* c, const base_powers& powers,
                                                const std::uint64_t* k, int count,
                                                std::uint32_t n) {
  constexpr int lanes = ifma_wide_lanes;
  ASSERT(count >= 1 && count <= lanes);
  const ifma_modulus<lanes> m = make_ifma_modulus<lanes>(k, count, n);

  // Unused lanes repeat lane 0's modulus and so its starting value.
  ifma_residue<lanes> t;
  for (int lane = 0; lane < lanes; ++lane) {
    if (lane < count) {
      to_ifma_form(t, lane, powers.base_power[base_4].data(), numerator_limbs, m.N[lane]);
    } else {
      for (auto& digit : t.digit) digit[lane] = digit[0];
    }
  }
  ifma_square_repeatedly<ops, lanes>(t, powers.remaining_squarings - 1, m);
  for (int lane = 0; lane < count; ++lane) {
    c[lane].N = m.N[lane];
    from_ifma_form(c[lane].screen_residues[2], t, lane, m.N[lane]);
  }

  ifma_residue<lanes> acc;
  ifma_pow_k<ops, lanes>(acc, t, m);
  ifma_residue<lanes> plain{};
  for (std::uint64_t& d : plain.digit[0]) d = 1;
  ifma_mul<ops, lanes>(acc, acc, plain, m);

  std::array<bool, lanes> passed{};
  for (int lane = 0; lane < count; ++lane) {
    bool one = acc.digit[0][lane] == 1;
    for (int i = 1; i < ifma_digits; ++i) one = one && acc.digit[i][lane] == 0;
    passed[lane] = one;
  }
  return passed;
}

template std::array<bool, ifma_wide_lanes> prp_test_ifma<ifma_ops::emulated>(
    candidate_residues*, const base_powers&, const std::uint64_t*, int, std::uint32_t);
#if defined(__x86_64__)
template std::array<bool, ifma_wide_lanes> prp_test_ifma<ifma_ops::avx512>(
    candidate_residues*, const base_powers&, const std::uint64_t*, int, std::uint32_t);
#endif

}  // namespace sorvek
