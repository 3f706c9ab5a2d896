// odd_power_by_window: r = x^e for an odd 64-bit exponent e, by a
// left-to-right sliding window, over any residue type and its Montgomery
// square, product and chain of squarings (x*R stands for x, so r =
// x^e*R^(1-e) mod N).
//
// A window of w bits takes a table of the 2^(w-1) odd powers x, x^3, ...,
// which costs one squaring and 2^(w-1)-1 products, and then about one
// product per w+1 bits of e, against one per set bit for plain
// square-and-multiply. The squarings are about bit_length(e) either way.
// The result is fully reduced when the operations' are, so it has the
// limbs of any other way of computing the same power.
#pragma once

#include "debug_assert.hpp"

#include <array>
#include <bit>
#include <cstdint>

namespace sorvek {

// Bits per window. For the 31- to 64-bit k of a search 3 needs the fewest
// products: 10.75 at 31 bits and 19 at 64, against 13.2 and 19.8 for 4 and
// 15 and 31 one bit at a time. Valid range: 1 to 6.
inline constexpr int pow_window_bits = 3;

// odd_power_by_window's steps for an odd e: the table's entries, the
// odd power that the first window selects, then for each later window the
// squarings before its product and the odd power it multiplies by, and the
// squarings after the last. The windows are read from the top bit of e
// down, each ending at a set bit so that the power it selects is odd; the
// squarings between two products run as one chain. A small e builds only
// the table entries it uses: e = 1 costs nothing, e = 3 one squaring and
// one product. Two powers walked side by side take their steps from here
// (band::mont_pow_odd_pair).
struct odd_power_plan {
  static constexpr int odd_power_count = 1 << (pow_window_bits - 1);
  int entries = 1;  // odd powers x, x^3, ..., x^(2*entries-1) to build
  int first = 0;    // r starts as x^(2*first+1)
  int steps = 0;
  std::array<std::uint32_t, 64> squarings{};  // before step i's product
  std::array<std::uint8_t, 64> power{};       // step i multiplies by x^(2*power+1)
  std::uint32_t final_squarings = 0;
};

inline odd_power_plan plan_odd_power(std::uint64_t e) {
  ASSERT(e % 2 == 1);
  constexpr int count = odd_power_plan::odd_power_count;
  odd_power_plan plan;
  plan.entries = e >= 2 * count ? count : static_cast<int>(e / 2) + 1;
  bool first = true;
  std::uint32_t squarings_due = 0;
  for (int top = std::bit_width(e) - 1; top >= 0;) {
    if (((e >> top) & 1) == 0) {
      ++squarings_due;
      --top;
      continue;
    }
    // The window is bits top down to low, with bit low set.
    int low = top - pow_window_bits + 1 < 0 ? 0 : top - pow_window_bits + 1;
    while (((e >> low) & 1) == 0) ++low;
    const int width = top - low + 1;
    const std::uint64_t window = (e >> low) & ((std::uint64_t{1} << width) - 1);
    if (first) {
      plan.first = static_cast<int>(window / 2);
      first = false;
    } else {
      plan.squarings[plan.steps] = squarings_due + static_cast<std::uint32_t>(width);
      plan.power[plan.steps] = static_cast<std::uint8_t>(window / 2);
      ++plan.steps;
      squarings_due = 0;
    }
    top = low - 1;
  }
  plan.final_squarings = squarings_due;
  return plan;
}

// r = x^e for odd e, with sqr(d, a): d = a^2, mul(d, a, b): d = a*b (d may
// be a) and sqr_repeatedly(t, count): count squarings of t in place, by the
// steps of plan_odd_power(e). r must not be x.
template <class residue_t, class sqr_fn, class mul_fn, class sqr_repeatedly_fn>
inline void odd_power_by_window(residue_t& r, const residue_t& x, std::uint64_t e, sqr_fn sqr,
                                mul_fn mul, sqr_repeatedly_fn sqr_repeatedly) {
  ASSERT(e % 2 == 1);
  ASSERT(&r != &x);
  const odd_power_plan plan = plan_odd_power(e);
  // odd_powers[i] = x^(2i+1).
  std::array<residue_t, odd_power_plan::odd_power_count> odd_powers;
  odd_powers[0] = x;
  if (plan.entries > 1) {
    residue_t x_squared;
    sqr(x_squared, x);
    for (int i = 1; i < plan.entries; ++i) mul(odd_powers[i], odd_powers[i - 1], x_squared);
  }
  r = odd_powers[plan.first];
  for (int i = 0; i < plan.steps; ++i) {
    sqr_repeatedly(r, plan.squarings[i]);
    mul(r, r, odd_powers[plan.power[i]]);
  }
  sqr_repeatedly(r, plan.final_squarings);
}

}  // namespace sorvek
