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
#pragma once

#include "arith/residue704.hpp"
#include "debug_assert.hpp"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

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

}  // namespace detail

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
  mp_limb_t h[L + 1];
  mpn_rshift(h, v.data(), L + 1, b);
  ASSERT(h[L] == 0);

  // s = k*l*2^(n-b) < k*2^n, from bit sb of limb sl on: at most three limbs,
  // those past limb L-1 zero.
  const unsigned __int128 kl = static_cast<unsigned __int128>(f.k) * l;
  const mp_limb_t lo = static_cast<mp_limb_t>(kl), hi = static_cast<mp_limb_t>(kl >> 64);
  const unsigned p = f.n - b;
  const mp_size_t sl = p / 64;
  const unsigned sb = p % 64;
  const mp_limb_t s[3] = {lo << sb, sb == 0 ? hi : (lo >> (64 - sb)) | (hi << sb),
                          sb == 0 ? 0 : hi >> (64 - sb)};
  const mp_size_t sn = std::min<mp_size_t>(3, L - sl);
  ASSERT(std::all_of(s + sn, s + 3, [](mp_limb_t w) { return w == 0; }));

  // h - s lies in (-N, N): one addition of N when it is negative.
  if (mpn_sub(h + sl, h + sl, L - sl, s, sn) != 0) {
    mpn_add_n(r.data(), h, N.data(), L);
  } else {
    std::copy_n(h, L, r.begin());
  }
}

// The 704-bit program's, L = 11 (form_reduce.cpp).
modulus_form form_of(const residue704& N);
void mul_2exp_mod_form(residue704& r, const mp_limb_t* up, mp_size_t un, unsigned e,
                       const residue704& N);
void div_2exp_mod_form(residue704& r, const std::array<mp_limb_t, residue_limbs + 1>& v,
                       unsigned b, const residue704& N);

}  // namespace sorvek
