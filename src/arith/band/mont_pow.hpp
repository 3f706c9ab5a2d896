// mont_pow_odd: r = x^e in Montgomery form (r = x^e*R^(1-e) mod N) for an
// odd 64-bit exponent e, by the sliding window of arith/odd_power_window.hpp
// over band L; mont_sqr_repeatedly, count squarings in place, and
// mont_sqr_pair_repeatedly, the same for two chains at once. All on
// the kernel given (mont_mul_adx.hpp), the portable rows unless told.
#pragma once

#include "arith/band/mont_mul_adx.hpp"
#include "arith/odd_power_window.hpp"
#include "debug_assert.hpp"

#include <cstdint>

namespace sorvek::band {

template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
inline void mont_sqr_repeatedly(residue<L>& t, std::uint32_t count, const residue<L>& N) {
  if constexpr (kernel == mont_kernel::mulx_adx) {
    mont_sqr_repeatedly_adx<L, shape>(t, count, N);
  } else {
    for (std::uint32_t i = 0; i < count; ++i) mont_sqr<L, shape>(t, t, N);
  }
}

// count squarings of t modulo N and of u modulo Nu, two chains that the
// kernel may run in turns (mont_sqr_pair_repeatedly_adx); t and u are
// separate objects.
template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
inline void mont_sqr_pair_repeatedly(residue<L>& t, residue<L>& u, std::uint32_t count,
                                     const residue<L>& N, const residue<L>& Nu) {
  if constexpr (kernel == mont_kernel::mulx_adx) {
    mont_sqr_pair_repeatedly_adx<L, shape>(t, u, count, N, Nu);
  } else {
    mont_sqr_repeatedly<L, shape, kernel>(t, count, N);
    mont_sqr_repeatedly<L, shape, kernel>(u, count, Nu);
  }
}

// r = x^e for odd e (odd_power_by_window); r must not be x or N.
template <int L, modulus_shape shape, mont_kernel kernel = mont_kernel::portable>
void mont_pow_odd(residue<L>& r, const residue<L>& x, std::uint64_t e, const residue<L>& N) {
  ASSERT(&r != &x && &r != &N);
  odd_power_by_window(
      r, x, e,
      [&N](residue<L>& d, const residue<L>& a) { mont_sqr_with<L, shape, kernel>(d, a, N); },
      [&N](residue<L>& d, const residue<L>& a, const residue<L>& b) {
        mont_mul_with<L, shape, kernel>(d, a, b, N);
      },
      [&N](residue<L>& t, std::uint32_t count) {
        mont_sqr_repeatedly<L, shape, kernel>(t, count, N);
      });
}

}  // namespace sorvek::band
