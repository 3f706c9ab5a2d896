// mont_pow_odd: r = x^e in Montgomery form (x*R stands for x, so r =
// x^e*R^(1-e) mod N) for an odd 64-bit exponent e, by the sliding window
// of arith/odd_power_window.hpp over the 704-bit square and product of
// the shape and kernel.
#pragma once

#include "arith/odd_power_window.hpp"
#include "arith/scalar/mont_mul.hpp"
#include "arith/scalar/mont_sqr.hpp"
#include "debug_assert.hpp"

#include <cstdint>

namespace sorvek {

// r = x^e for odd e (odd_power_by_window). r must not be x or N.
template <modulus_shape shape, mont_kernel kernel>
void mont_pow_odd(residue704& r, const residue704& x, std::uint64_t e, const residue704& N) {
  ASSERT(&r != &x && &r != &N);
  odd_power_by_window(
      r, x, e, [&N](residue704& d, const residue704& a) { mont_sqr<shape, kernel>(d, a, N); },
      [&N](residue704& d, const residue704& a, const residue704& b) {
        mont_mul<shape, kernel>(d, a, b, N);
      },
      [&N](residue704& t, std::uint32_t count) {
        mont_sqr_repeatedly<shape, kernel>(t, count, N);
      });
}

}  // namespace sorvek
