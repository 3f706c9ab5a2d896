// Reductions modulo a candidate N = k*2^n+1 of L limbs through its form,
// with no division by N: the ways into and out of every Montgomery radix,
// for sorvek's 704 bits (L = 11) and sorvek-any's bands alike.
//
// Into a radix, u*2^e mod N. Since k*2^n = N - 1 = -1 (mod N), splitting
// x = h*2^n + l (l < 2^n) and h = q*k + c by one single-limb division gives
//   x = q*(N-1) + c*2^n + l = (c*2^n + l) - q (mod N),
// with c*2^n + l < k*2^n < N, and q < x/(k*2^n) at least 64 bits shorter
// than x, since N > 2^64. The same step on q ends once a quotient is below
// 2^n: at most two divisions for every x below 2^1536 at 704 bits, and at
// most 2L+1 in any band.
//
// Out of a radix, v*2^-b mod N. (-k)*2^n = 1 (mod N), so for b <= n
// 2^-b = -k*2^(n-b), and v = h*2^b + l gives
//   v*2^-b = h - k*l*2^(n-b) (mod N),
// with k*l*2^(n-b) < k*2^n < N: one 64-bit product and a subtraction.
//
// A lane engine's group brings all its lanes in at once
// (mul_2exp_mod_form_lanes): in the small bands their divisions by k go
// side by side, limb by limb, each by a precomputed reciprocal of k.
#pragma once

#include "arith/residue704.hpp"
#include "debug_assert.hpp"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sorvek {

// N = k*2^n+1 as its parts.
struct modulus_form {
  std::uint64_t k;
  std::uint32_t n;
};

// k and n read back from the L limbs of N = k*2^n+1 of band L, k odd
// (as make_modulus lays them out): n >= 64(L-2)+1 there, so N - 1 has its
// bits in limbs L-2 and L-1 alone.
template <int L>
modulus_form form_of(const std::array<mp_limb_t, L>& N) {
  static_assert(L >= 2);
  ASSERT(N[0] % 2 == 1);
  for (int i = 1; i < L - 2; ++i) ASSERT(N[i] == 0);
  ASSERT(L == 2 || N[0] == 1);
  // k is odd, so bit n of N - 1 is its lowest set bit.
  const mp_limb_t low = L == 2 ? N[0] - 1 : N[L - 2];
  if (low != 0) {
    const int s = std::countr_zero(low);
    const std::uint64_t k = s == 0 ? low : (low >> s) | (N[L - 1] << (64 - s));
    return {k, static_cast<std::uint32_t>(64 * (L - 2) + s)};
  }
  const int s = std::countr_zero(N[L - 1]);
  return {N[L - 1] >> s, static_cast<std::uint32_t>(64 * (L - 1) + s)};
}

namespace detail {

// Quotients by k of at most this many limbs go by the processor's 128/64
// division, limb by limb, longer ones by GMP's mpn_divrem_1, which first
// inverts k: on Zen 5 one division costs 5.5 ns a limb, GMP's 20 ns for one
// limb, 28 for four and 32 for five, so the two meet near five limbs.
inline constexpr mp_size_t short_quotient_limbs = 4;

// q = h / k, h of hn limbs, returning h mod k.
inline mp_limb_t divide_by_k(mp_limb_t* q, const mp_limb_t* h, mp_size_t hn, std::uint64_t k) {
  ASSERT(hn >= 1 && k != 0);
  if (hn > short_quotient_limbs) return mpn_divrem_1(q, 0, h, hn, k);
  mp_limb_t r = 0;
  for (mp_size_t i = hn - 1; i >= 0; --i) {
    // r < k, so the quotient of (r, h[i]) by k fits a limb.
#if defined(__x86_64__)
    asm("divq %[k]" : "=a"(q[i]), "+d"(r) : "a"(h[i]), [k] "r"(k) : "cc");
#else
    const unsigned __int128 x = static_cast<unsigned __int128>(r) << 64 | h[i];
    q[i] = static_cast<mp_limb_t>(x / k);
    r = static_cast<mp_limb_t>(x % k);
#endif
  }
  return r;
}

// r = x mod N for x = u*2^e, u of un <= 2L+1 limbs, e < 64:
// (c*2^n + l) - (q mod N), q mod N by the same step (with e = 0), which
// ends once the quotient is below 2^n. The shift by e is folded into the
// split, so that x itself is never formed.
template <int L>
void reduce_by_form(std::array<mp_limb_t, L>& r, const mp_limb_t* up, mp_size_t un, unsigned e,
                    const modulus_form& f, const std::array<mp_limb_t, L>& N) {
  constexpr mp_size_t max_limbs = 2 * L + 1;
  ASSERT(un >= 0 && un <= max_limbs);
  ASSERT(e < 64 && e <= f.n);
  while (un > 0 && up[un - 1] == 0) --un;
  // h = x >> n = u >> (n - e) starts at bit hb of limb hl; hl < L.
  const unsigned m = f.n - e;
  const mp_size_t hl = m / 64;
  const unsigned hb = m % 64;
  ASSERT(hl < L);
  if (un <= hl || (un == hl + 1 && (up[hl] >> hb) == 0)) {
    // x < 2^n < N already, in un <= hl + 1 <= L limbs; the bound is
    // restated for the compiler, which cannot see that n < 64L.
    r.fill(0);
    un = std::min<mp_size_t>(un, L);
    if (un == 0) return;
    if (e == 0) {
      std::copy_n(up, un, r.begin());
    } else {
      const mp_limb_t out = mpn_lshift(r.data(), up, un, e);
      if (un < L) r[un] = out;
    }
    return;
  }

  mp_limb_t h[max_limbs];
  mp_size_t hn = un - hl;
  if (hb != 0) {
    mpn_rshift(h, up + hl, hn, hb);
  } else {
    std::copy_n(up + hl, hn, h);
  }
  if (h[hn - 1] == 0) --hn;
  mp_limb_t q[max_limbs];
  const mp_limb_t c = divide_by_k(q, h, hn, f.k);

  // a = c*2^n + l < k*2^n: l = (u mod 2^(n-e))*2^e, x's low n bits, and
  // c < k above them.
  std::array<mp_limb_t, L> a{};
  std::copy_n(up, hl, a.begin());
  if (hb != 0) a[hl] = up[hl] & ((mp_limb_t{1} << hb) - 1);
  if (e != 0) {
    const mp_limb_t out = mpn_lshift(a.data(), a.data(), hl + 1, e);
    if (hl + 1 < L) a[hl + 1] = out;
  }
  const mp_size_t cl = f.n / 64;
  const unsigned cb = f.n % 64;
  a[cl] |= c << cb;
  if (cb != 0 && cl + 1 < L) a[cl + 1] |= c >> (64 - cb);

  std::array<mp_limb_t, L> q_mod_N;
  reduce_by_form<L>(q_mod_N, q, hn, 0, f, N);
  // a - q_mod_N lies in (-N, N): one addition of N when it is negative.
  if (mpn_sub_n(r.data(), a.data(), q_mod_N.data(), L) != 0) {
    mpn_add_n(r.data(), r.data(), N.data(), L);
  }
}

// k ready for division without a division instruction (Moller and
// Granlund, "Improved division by invariant integers", 2011): d = k*2^s
// with its top bit set and v = floor((2^128-1)/d) - 2^64. A 128/64
// division on Zen 5 waits about 18 cycles for the one before it; a step by
// v is two products, which the steps of other lanes can fill.
struct limb_divisor {
  mp_limb_t d;
  mp_limb_t v;
  unsigned s;
};

inline limb_divisor divisor_of(std::uint64_t k) {
  ASSERT(k != 0);
  const unsigned s = static_cast<unsigned>(std::countl_zero(k));
  const mp_limb_t d = k << s;
  // (2^128-1 - d*2^64)/d: the dividend's high limb ~d is below d.
  mp_limb_t v;
#if defined(__x86_64__)
  mp_limb_t rem = ~d;
  asm("divq %[d]" : "=a"(v), "+d"(rem) : "a"(~mp_limb_t{0}), [d] "r"(d) : "cc");
#else
  v = static_cast<mp_limb_t>(
      (static_cast<unsigned __int128>(~d) << 64 | ~mp_limb_t{0}) / d);
#endif
  return {d, v, s};
}

// The quotient of (u1, u0) by D.d, u1 < D.d, with r set to the remainder.
// Both corrections are masks, so that no branch waits on the data.
inline mp_limb_t divide_step(mp_limb_t& r, mp_limb_t u1, mp_limb_t u0, const limb_divisor& D) {
  ASSERT(u1 < D.d);
  unsigned __int128 p = static_cast<unsigned __int128>(D.v) * u1;
  p += static_cast<unsigned __int128>(u1 + 1) << 64 | u0;
  mp_limb_t q = static_cast<mp_limb_t>(p >> 64);
  const mp_limb_t q0 = static_cast<mp_limb_t>(p);
  r = u0 - q * D.d;
  const mp_limb_t over = 0 - static_cast<mp_limb_t>(r > q0);
  q += over;
  r += over & D.d;
  const mp_limb_t under = 0 - static_cast<mp_limb_t>(r >= D.d);
  q -= under;
  r -= under & D.d;
  return q;
}

// The limb of hi:lo at bits 64 - s to 127 - s, for 0 <= s < 64; lo's part is
// shifted in two steps so that s = 0 shifts by no more than 63.
inline mp_limb_t shift_in(mp_limb_t hi, mp_limb_t lo, unsigned s) {
  return (hi << s) | ((lo >> 1) >> (63 - s));
}

// a + b + cy as its low limb, cy (0 or 1) set to the carry out.
inline mp_limb_t add_with_carry(mp_limb_t a, mp_limb_t b, mp_limb_t& cy) {
#if defined(__x86_64__)
  unsigned long long t;
  cy = _addcarry_u64(static_cast<unsigned char>(cy), a, b, &t);
  return t;
#else
  const unsigned __int128 t = static_cast<unsigned __int128>(a) + b + cy;
  cy = static_cast<mp_limb_t>(t >> 64);
  return static_cast<mp_limb_t>(t);
#endif
}

// a - b - bw as its low limb, bw (0 or 1) set to the borrow out.
inline mp_limb_t subtract_with_borrow(mp_limb_t a, mp_limb_t b, mp_limb_t& bw) {
#if defined(__x86_64__)
  unsigned long long t;
  bw = _subborrow_u64(static_cast<unsigned char>(bw), a, b, &t);
  return t;
#else
  const unsigned __int128 t = static_cast<unsigned __int128>(a) - b - bw;
  bw = static_cast<mp_limb_t>(t >> 64) & 1;
  return static_cast<mp_limb_t>(t);
#endif
}

// r = r + a mod N (add) or r - a mod N, for r, a < N. The correction by N is
// always formed and kept by a mask: which way it goes is the data's.
template <int L>
inline void add_or_subtract_mod(std::array<mp_limb_t, L>& r, const std::array<mp_limb_t, L>& a,
                                bool add, const std::array<mp_limb_t, L>& N) {
  std::array<mp_limb_t, L> t;
  if (add) {
    // r + a < 2N: t = r + a - N is kept unless it borrows past the carry.
    mp_limb_t cy = 0, bw = 0;
    for (int i = 0; i < L; ++i) {
      r[i] = add_with_carry(r[i], a[i], cy);
      t[i] = subtract_with_borrow(r[i], N[i], bw);
    }
    const mp_limb_t keep = 0 - static_cast<mp_limb_t>(cy >= bw);
    for (int i = 0; i < L; ++i) r[i] = (t[i] & keep) | (r[i] & ~keep);
  } else {
    // r - a > -N: N is added back when it borrows.
    mp_limb_t bw = 0;
    for (int i = 0; i < L; ++i) r[i] = subtract_with_borrow(r[i], a[i], bw);
    const mp_limb_t back = 0 - bw;
    mp_limb_t cy = 0;
    for (int i = 0; i < L; ++i) r[i] = add_with_carry(r[i], N[i] & back, cy);
  }
}

// For every lane j: r[j] = x_j mod N_j, x_j = u_j*2^e, u_j = up[j] of un
// <= 2L+1 limbs, N_j = k[j]*2^n+1 of L limbs, 0 <= e < 64, e <= n. Each
// step splits the current value y = h*2^n + l, h = q*k + c, and takes
//   y = (c*2^n + l) - q (mod N),  c*2^n + l < k*2^n < N,
// so x = a_0 - a_1 + a_2 - ... (mod N), summed into r as the steps go, and
// ends when every lane's quotient is 0. q <= y/(k*2^n) and
// k*2^n = N - 1 >= 2^(64L-64), so each step takes at least 64(L-1) bits
// off. The first step reads h and l straight from u, so that the limbs of
// x below 2^n are never shifted. The lanes go in step, limb by limb, each
// step's divisions side by side: a lane whose value is already below 2^n
// has h = 0, so that its term is y itself and its quotient 0. r must not
// overlap u.
template <int L, int lanes>
void reduce_by_form_lanes(std::array<mp_limb_t, L>* r, const mp_limb_t* const* up, mp_size_t un,
                          unsigned e, const std::uint64_t* k, std::uint32_t n,
                          const std::array<mp_limb_t, L>* N) {
  constexpr int max_limbs = 2 * L + 2;
  ASSERT(un >= 0 && un <= 2 * L + 1);
  ASSERT(e < 64 && e <= n && n < 64 * L);
  const auto all_zero = [](const mp_limb_t* row) {
    mp_limb_t any = 0;
    for (int j = 0; j < lanes; ++j) any |= row[j];
    return any == 0;
  };
  mp_limb_t top[lanes];
  for (; un > 0; --un) {
    for (int j = 0; j < lanes; ++j) top[j] = up[j][un - 1];
    if (!all_zero(top)) break;
  }
  if (un == 0) {
    for (int j = 0; j < lanes; ++j) r[j].fill(0);
    return;
  }

  // The rows of h, limb i of lane j at h[i][j], with a zero row at h[-1];
  // the rows of y, with a zero row above its top.
  mp_limb_t h_rows[max_limbs + 1][lanes];
  mp_limb_t (*const h)[lanes] = h_rows + 1;
  for (int j = 0; j < lanes; ++j) h_rows[0][j] = 0;
  mp_limb_t y[max_limbs + 1][lanes];
  std::array<mp_limb_t, L> a[lanes];

  // The first step: h = u >> (n - e) and l = (u mod 2^(n-e))*2^e < 2^n.
  const unsigned m = n - e;
  const mp_size_t ml = m / 64;
  const unsigned mb = m % 64;
  mp_size_t hn = std::max<mp_size_t>(un - ml, 0);
  for (mp_size_t i = 0; i < hn; ++i) {
    for (int j = 0; j < lanes; ++j) {
      const mp_limb_t above = ml + i + 1 < un ? up[j][ml + i + 1] : 0;
      h[i][j] = (up[j][ml + i] >> mb) | ((above << 1) << (63 - mb));
    }
  }
  for (int j = 0; j < lanes; ++j) {
    mp_limb_t below = 0;
    for (int i = 0; i < L; ++i) {
      const mp_limb_t ui = i >= un || i > ml ? 0
                           : i == ml     ? up[j][i] & ((mp_limb_t{1} << mb) - 1)
                                         : up[j][i];
      a[j][i] = shift_in(ui, below, e);
      below = ui;
    }
  }

  // 2^n is bit nb of limb nl; nl < L.
  const mp_size_t nl = n / 64;
  const unsigned nb = n % 64;
  const mp_limb_t low_mask = (mp_limb_t{1} << nb) - 1;
  limb_divisor D[lanes];
  for (int j = 0; j < lanes; ++j) D[j] = divisor_of(k[j]);
  bool first = true, add = true;
  for (;;) {
    while (hn > 0 && all_zero(h[hn - 1])) --hn;
    if (hn > 0) {
      // q = h / k into y, by d = k*2^s on h*2^s. Where h's top limb is
      // below k in every lane, its quotient limb is 0 and the top two limbs
      // of h*2^s, below d, are the first remainder: one step fewer, as in
      // most steps after the first. Otherwise the bits of h's top limb
      // above 2^(64-s) are.
      mp_limb_t rem[lanes];
      mp_size_t i = hn - 1;
      bool top_below_k = true;
      for (int j = 0; j < lanes; ++j) top_below_k = top_below_k && h[i][j] < k[j];
      if (top_below_k) {
        for (int j = 0; j < lanes; ++j) {
          rem[j] = shift_in(h[i][j], h[i - 1][j], D[j].s);
          y[i][j] = 0;
        }
        --i;
      } else {
        for (int j = 0; j < lanes; ++j) rem[j] = shift_in(0, h[i][j], D[j].s);
      }
      for (; i >= 0; --i) {
        for (int j = 0; j < lanes; ++j) {
          y[i][j] = divide_step(rem[j], rem[j], shift_in(h[i][j], h[i - 1][j], D[j].s), D[j]);
        }
      }
      // a += c*2^n, c = rem/2^s < k: below k*2^n, in L limbs.
      for (int j = 0; j < lanes; ++j) {
        const mp_limb_t c = rem[j] >> D[j].s;
        a[j][nl] |= c << nb;
        if (nl + 1 < L) a[j][nl + 1] |= (c >> 1) >> (63 - nb);
      }
    }
    // The first term is below N as it stands.
    for (int j = 0; j < lanes; ++j) {
      if (first) {
        r[j] = a[j];
      } else {
        add_or_subtract_mod<L>(r[j], a[j], add, N[j]);
      }
    }
    first = false;
    add = !add;

    // The quotient is the next value y, split at 2^n.
    mp_size_t yn = hn;
    while (yn > 0 && all_zero(y[yn - 1])) --yn;
    if (yn == 0) return;
    for (int j = 0; j < lanes; ++j) y[yn][j] = 0;
    hn = std::max<mp_size_t>(yn - nl, 0);
    for (mp_size_t i = 0; i < hn; ++i) {
      for (int j = 0; j < lanes; ++j) {
        h[i][j] = (y[nl + i][j] >> nb) | ((y[nl + i + 1][j] << 1) << (63 - nb));
      }
    }
    for (int j = 0; j < lanes; ++j) {
      for (int i = 0; i < L; ++i) {
        a[j][i] = i >= yn || i > nl ? 0 : i == nl ? y[i][j] & low_mask : y[i][j];
      }
    }
  }
}

}  // namespace detail

// Bands of at most this many limbs bring a group's lanes in side by side
// (reduce_by_form_lanes) and take values out by inline limb code; wider
// ones go lane by lane through reduce_by_form and GMP's mpn calls. At 128
// bits on Zen 5 the lanes take 21 ns a lane against 26 lane by lane; at
// 256 bits 33 against 20, where GMP's division by k over five limbs and
// its shifts outrun the lanes' steps and bookkeeping.
inline constexpr int lane_reduce_max_limbs = 2;

// For lanes j < count: r[j] = up[j]*2^e mod N[j], fully reduced, N[j] =
// k[j]*2^n+1 of L limbs, every u of un <= 2L+1 limbs, 0 <= e < 64,
// e <= n: the conversions of a group. The entries of every lane up to
// `lanes` must be valid (a group's unused lanes repeat one), and r[j] from
// count on is left unspecified. r must not overlap u.
template <int L, int lanes>
void mul_2exp_mod_form_lanes(std::array<mp_limb_t, L>* r, const mp_limb_t* const* up,
                             mp_size_t un, unsigned e, const std::uint64_t* k, std::uint32_t n,
                             const std::array<mp_limb_t, L>* N, int count) {
  ASSERT(count >= 1 && count <= lanes);
  if constexpr (L <= lane_reduce_max_limbs) {
    detail::reduce_by_form_lanes<L, lanes>(r, up, un, e, k, n, N);
  } else {
    for (int j = 0; j < count; ++j) detail::reduce_by_form<L>(r[j], up[j], un, e, {k[j], n}, N[j]);
  }
}

// r = u*2^e mod N, fully reduced, for u of 0 <= un <= 2L+1 limbs and
// 0 <= e < 64, e <= n. r must not overlap u.
template <int L>
void mul_2exp_mod_form(std::array<mp_limb_t, L>& r, const mp_limb_t* up, mp_size_t un,
                       unsigned e, const std::array<mp_limb_t, L>& N) {
  ASSERT(un >= 0 && un <= 2 * L + 1);
  ASSERT(e < 64);
  detail::reduce_by_form<L>(r, up, un, e, form_of<L>(N), N);
}

// r = v*2^-b mod N, fully reduced, for v < 2N in L+1 limbs and
// 0 < b < 64, b <= n. r must not overlap v.
template <int L>
void div_2exp_mod_form(std::array<mp_limb_t, L>& r, const std::array<mp_limb_t, L + 1>& v,
                       unsigned b, const std::array<mp_limb_t, L>& N) {
  ASSERT(b > 0 && b < 64);
  const modulus_form f = form_of<L>(N);
  ASSERT(b <= f.n);
  // v = h*2^b + l; h < 2N/2^b fits L limbs.
  const mp_limb_t l = v[0] & ((mp_limb_t{1} << b) - 1);
  ASSERT((v[L] >> b) == 0);

  // s = k*l*2^(n-b) < k*2^n, from bit sb of limb sl on: at most three limbs,
  // those past limb L-1 zero.
  const unsigned __int128 kl = static_cast<unsigned __int128>(f.k) * l;
  const mp_limb_t lo = static_cast<mp_limb_t>(kl), hi = static_cast<mp_limb_t>(kl >> 64);
  const unsigned p = f.n - b;
  const int sl = static_cast<int>(p / 64);
  const unsigned sb = p % 64;
  const mp_limb_t s[3] = {lo << sb, detail::shift_in(hi, lo, sb), detail::shift_in(0, hi, sb)};
  const int sn = std::min(3, L - sl);
  ASSERT(std::all_of(s + sn, s + 3, [](mp_limb_t w) { return w == 0; }));

  // h - s lies in (-N, N): N is added back when it is negative.
  if constexpr (L <= lane_reduce_max_limbs) {
    // One pass over the limbs, s's picked by index, and N added under a
    // mask: r stays in registers and no branch waits on the sign.
    mp_limb_t bw = 0;
    for (int i = 0; i < L; ++i) {
      const mp_limb_t si = i == sl ? s[0] : i == sl + 1 ? s[1] : i == sl + 2 ? s[2] : 0;
      r[i] = detail::subtract_with_borrow(detail::shift_in(v[i + 1], v[i], 64 - b), si, bw);
    }
    const mp_limb_t back = 0 - bw;
    mp_limb_t cy = 0;
    for (int i = 0; i < L; ++i) r[i] = detail::add_with_carry(r[i], N[i] & back, cy);
  } else {
    mp_limb_t h[L + 1];
    mpn_rshift(h, v.data(), L + 1, b);
    if (mpn_sub(h + sl, h + sl, L - sl, s, sn) != 0) {
      mpn_add_n(r.data(), h, N.data(), L);
    } else {
      std::copy_n(h, L, r.begin());
    }
  }
}

// The 704-bit program's, L = 11 (form_reduce.cpp).
modulus_form form_of(const residue704& N);
void mul_2exp_mod_form(residue704& r, const mp_limb_t* up, mp_size_t un, unsigned e,
                       const residue704& N);
void div_2exp_mod_form(residue704& r, const std::array<mp_limb_t, residue_limbs + 1>& v,
                       unsigned b, const residue704& N);

}  // namespace sorvek
