// fermat_test: 2^(N-1) mod N = 1 for N = k*2^n+1 of band L.
//
// N-1 = k*2^n, so 2^(N-1) = (2^(2^n))^k, computed as prp_test does for the
// 704-bit band: 4 = 2^(2^1) squared up to 2^(2^n), then raised to k.
// The first squarings need no modulus: 4 squared s-1 times is 2^(2^s), whose
// numerator 2^(2^s)*R is one bit while 2^s < 64L, so one reduction gives the
// Montgomery form of 2^(2^s) with s = min(n, floor(log2(64L-1))), 6 to 10
// squarings saved. Then n-s squarings, about bit_length(k)*5/4 + 3 more
// squarings and products for the power, and one from_mont. Nothing is
// allocated.
#pragma once

#include "arith/band/fermat_test.hpp"
#include "arith/band/modulus.hpp"
#include "arith/band/mont_form.hpp"
#include "arith/band/mont_mul_impl.hpp"
#include "arith/band/mont_pow.hpp"
#include "debug_assert.hpp"

#include <algorithm>
#include <bit>

namespace sorvek::band {

template <int L, modulus_shape shape, mont_kernel kernel>
void fermat_residue(residue<L>& r, std::uint64_t k, std::uint32_t n) {
  ASSERT(k % 2 == 1);
  ASSERT(band_of(k, n) == L && shape_for(L, n) == shape);
  const residue<L> N = make_modulus<L>(k, n);

  constexpr std::uint32_t most_free_squarings = std::bit_width(unsigned{bits_of_band(L) - 1}) - 1;
  const std::uint32_t s = std::min(n, most_free_squarings);
  double_residue<L> numerator{};
  const std::uint32_t bit = (std::uint32_t{1} << s) + bits_of_band(L);
  numerator[bit / limb_bits] = mp_limb_t{1} << (bit % limb_bits);
  residue<L> t;
  to_mont<L>(t, numerator.data(), 2 * L, N);
  mont_sqr_repeatedly<L, shape, kernel>(t, n - s, N);
  // t is now the Montgomery form of 2^(2^n).

  mont_pow_odd<L, shape, kernel>(r, t, k, N);
  from_mont<L, shape, kernel>(r, N);
}

template <int L, modulus_shape shape, mont_kernel kernel>
bool fermat_test(std::uint64_t k, std::uint32_t n) {
  residue<L> r;
  fermat_residue<L, shape, kernel>(r, k, n);
  // Fully reduced, so 1 as a value exactly when the limbs are 1, 0, ...
  return r == plain_one<L>;
}

}  // namespace sorvek::band
