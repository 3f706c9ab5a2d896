// The window of the batches' t^k: w bits of every lane's k at a time, read
// from the top down, with a table of t^0..t^(2^w - 1). The lanes share
// every squaring, so what the window saves is products: about
// bit_length(k) squarings and one product per w bits, plus the table (the
// odd powers by products, the even ones by squarings).
#pragma once

namespace sorvek {

inline constexpr int max_window_bits = 5;

// The cost in squarings of t^k for k of `bits` bits with a window of w bits,
// a product counting as two: each product also waits for its operand and is
// waited for by the next squaring, which in a chain of products alone would
// overlap. The window it picks is the fastest, or within 3% of it, at every
// k width measured (bench/README.md).
constexpr int window_cost(int bits, int w) {
  const int windows = (bits + w - 1) / w;
  const int table = w == 1 ? 0 : ((1 << (w - 1)) - 1) * (1 + 2);
  return table + (windows - 1) * (w + 2);
}

// 4 for 64-bit k, 3 for 20 to 57 bits, 2 or 1 below.
constexpr int window_bits_for(int bits) {
  int best = 1;
  for (int w = 2; w <= max_window_bits; ++w) {
    if (window_cost(bits, w) < window_cost(bits, best)) best = w;
  }
  return best;
}

static_assert(window_bits_for(64) == 4 && window_bits_for(46) == 3 &&
              window_bits_for(31) == 3 && window_bits_for(11) == 2 && window_bits_for(2) == 1);

}  // namespace sorvek
