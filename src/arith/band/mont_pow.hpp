// mont_pow_odd: r = x^e in Montgomery form (r = x^e*R^(1-e) mod N) for an
// odd 64-bit exponent e, by the left-to-right sliding window of the 704-bit
// path (arith/scalar/mont_pow.hpp), over band L; and mont_sqr_repeatedly,
// count squarings in place.
//
// With pow_window_bits = 3 that is about bit_length(e) squarings and
// bit_length(e)/4 + 3 products; the results are fully reduced, so they have
// the limbs of any other way of computing the same power.
#pragma once

#include "arith/band/mont_mul.hpp"
#include "arith/scalar/mont_pow.hpp"
#include "debug_assert.hpp"

#include <array>
#include <bit>
#include <cstdint>

namespace sorvek::band {

template <int L, modulus_shape shape>
inline void mont_sqr_repeatedly(residue<L>& t, std::uint32_t count, const residue<L>& N) {
  for (std::uint32_t i = 0; i < count; ++i) mont_sqr<L, shape>(t, t, N);
}

// r = x^e for odd e; r must not be x or N. A small e builds only the odd
// powers x, x^3, ... that its windows select.
template <int L, modulus_shape shape>
void mont_pow_odd(residue<L>& r, const residue<L>& x, std::uint64_t e, const residue<L>& N) {
  ASSERT(e % 2 == 1);
  ASSERT(&r != &x && &r != &N);
  constexpr int odd_power_count = 1 << (pow_window_bits - 1);
  // odd_powers[i] = x^(2i+1).
  std::array<residue<L>, odd_power_count> odd_powers;
  const int entries = e >= 2 * odd_power_count ? odd_power_count : static_cast<int>(e / 2) + 1;
  odd_powers[0] = x;
  if (entries > 1) {
    residue<L> x_squared;
    mont_sqr<L, shape>(x_squared, x, N);
    for (int i = 1; i < entries; ++i) {
      mont_mul<L, shape>(odd_powers[i], odd_powers[i - 1], x_squared, N);
    }
  }

  bool first = true;
  std::uint32_t squarings_due = 0;
  for (int top = std::bit_width(e) - 1; top >= 0;) {
    if (((e >> top) & 1) == 0) {
      ++squarings_due;
      --top;
      continue;
    }
    // The window is bits top down to low, with bit low set: an odd power.
    int low = top - pow_window_bits + 1 < 0 ? 0 : top - pow_window_bits + 1;
    while (((e >> low) & 1) == 0) ++low;
    const int width = top - low + 1;
    const std::uint64_t window = (e >> low) & ((std::uint64_t{1} << width) - 1);
    if (first) {
      r = odd_powers[window / 2];
      first = false;
    } else {
      mont_sqr_repeatedly<L, shape>(r, squarings_due + static_cast<std::uint32_t>(width), N);
      squarings_due = 0;
      mont_mul<L, shape>(r, r, odd_powers[window / 2], N);
    }
    top = low - 1;
  }
  mont_sqr_repeatedly<L, shape>(r, squarings_due, N);
}

}  // namespace sorvek::band
