// lane_pow_k: r = t^k mod N in the lanes of an engine E (lane_engine.hpp),
// each lane with its own odd k (m.k), by a fixed window of w bits read from
// the top down; t and r are forms, below 2N, and r may be t.
//
// The lanes share every squaring, so what the window saves is products:
// square-and-multiply over the bits takes bit_length(k) - 1 squarings and as
// many products, since every step multiplies in some lane; a window of w bits
// takes about bit_length(k) squarings and one product per w bits, plus a table
// of t^0..t^(2^w - 1) (the odd powers by products, the even ones by squarings,
// which are cheaper). Each lane takes its own table entry for its own digit.
// w is chosen per group from the longest k (window_bits_for, pow_window.hpp).
// A window whose digit is 0 in every lane costs its squarings only; the lanes
// of a group are near one another, so their high digits agree.
//
// Lanes of different length: a lane whose leading digits are 0 has not
// started; it takes its first nonzero digit's entry as is, and until then its
// squarings work on a placeholder that is discarded. A digit of 0 keeps the
// lane's value. Every value is a table entry or a kernel result, so the result
// is below 2N. The choosing of entries is a few loads and stores per digit
// against a product's hundreds of multiply-adds.
#pragma once

#include "arith/batch/pow_window.hpp"

#include "debug_assert.hpp"

#include <bit>
#include <cstdint>
#include <utility>

namespace sorvek {

template <class E>
void lane_pow_k(typename E::residue& r, const typename E::residue& t,
                const typename E::modulus& m) {
  constexpr int lanes = E::lanes;
  using residue = typename E::residue;
  std::uint64_t any = 0;
  for (const std::uint64_t k : m.k) {
    ASSERT(k % 2 == 1);
    any |= k;
  }
  const int bits = std::bit_width(any);
  const int w = window_bits_for(bits);
  const int size = 1 << w;

  // table[e] = t^e for 1 <= e < size; table[0] is only a placeholder (t),
  // read where a digit is 0 and then discarded.
  residue table[1 << max_window_bits];
  table[0] = t;
  table[1] = t;
  if (size > 2) {
    E::square(table[2], t, m);
    for (int e = 3; e < size; e += 2) E::mul(table[e], table[e - 2], table[2], m);
    for (int e = 4; e < size; e += 2) E::square(table[e], table[e / 2], m);
  }

  // Each lane's w-bit digit at bit `bit` of its k; whether any is nonzero.
  std::uint64_t d[lanes];
  const auto digits_at = [&](int bit) {
    bool any_nonzero = false;
    for (int l = 0; l < lanes; ++l) {
      d[l] = (m.k[l] >> bit) & static_cast<std::uint64_t>(size - 1);
      any_nonzero = any_nonzero || d[l] != 0;
    }
    return any_nonzero;
  };

  int bit = (bits - 1) / w * w;
  digits_at(bit);
  // The running value and the product being formed trade places after each
  // product, which most lanes take as it is: only a lane whose digit is 0
  // (it keeps its value) or that starts here (it takes its entry) is
  // copied, about one lane in 2^w, not every lane.
  residue values[2];
  residue* acc = &values[0];
  residue* product = &values[1];
  bool started[lanes];
  for (int l = 0; l < lanes; ++l) {
    for (int i = 0; i < E::digits; ++i) acc->digit[i][l] = table[d[l]].digit[i][l];
    started[l] = d[l] != 0;
  }
  residue entry;
  for (bit -= w; bit >= 0; bit -= w) {
    E::square_repeatedly(*acc, static_cast<std::uint32_t>(w), m);
    if (!digits_at(bit)) continue;  // a 0 in every lane
    for (int l = 0; l < lanes; ++l) {
      for (int i = 0; i < E::digits; ++i) entry.digit[i][l] = table[d[l]].digit[i][l];
    }
    E::mul(*product, *acc, entry, m);
    for (int l = 0; l < lanes; ++l) {
      if (d[l] != 0 && started[l]) continue;
      const residue& kept = d[l] == 0 ? *acc : entry;
      for (int i = 0; i < E::digits; ++i) product->digit[i][l] = kept.digit[i][l];
      started[l] = started[l] || d[l] != 0;
    }
    std::swap(acc, product);
  }
  r = *acc;
}

}  // namespace sorvek
