// mul_2exp_mod_form and div_2exp_mod_form: u*2^e and v*2^-b modulo
// N = k*2^n+1 by its form (form_reduce.hpp).
//
// A base power's numerator x^128*2^704 brought into a 728-bit radix is at
// most 1171 bits, and its part above 2^n at most ten limbs, so the way in is
// about ten limbs of single-limb division by k (GMP's mpn_divrem_1, with its
// precomputed inverse), where a division by the eleven-limb N takes a dozen
// quotient limbs of an eleven-limb multiply-and-subtract each.
#include "arith/form_reduce.hpp"

#include "debug_assert.hpp"

#include <algorithm>
#include <bit>

namespace sorvek {

namespace {

// The longest u taken: a numerator of numerator_limbs + 1 limbs.
constexpr mp_size_t max_limbs = numerator_limbs + 1;

// r = x mod N for x = u*2^e, u of un <= max_limbs limbs, e < 64:
// (c*2^n + l) - (q mod N), q mod N by the same step (with e = 0), which
// ends once the quotient is below 2^n. The shift by e is folded into the
// split, so that x itself is never formed.
void reduce_by_form(residue704& r, const mp_limb_t* up, mp_size_t un, unsigned e,
                    const modulus_form& f, const residue704& N) {
  ASSERT(un >= 0 && un <= max_limbs);
  ASSERT(e < 64);
  while (un > 0 && up[un - 1] == 0) --un;
  // h = x >> n = u >> (n - e) starts at bit hb of limb hl; hl <= 10.
  const unsigned m = f.n - e;
  const mp_size_t hl = m / 64;
  const unsigned hb = m % 64;
  if (un <= hl || (un == hl + 1 && (up[hl] >> hb) == 0)) {
    // x < 2^n < N already, in at most eleven limbs.
    r.fill(0);
    if (un == 0) return;
    if (e == 0) {
      std::copy_n(up, un, r.begin());
    } else {
      const mp_limb_t out = mpn_lshift(r.data(), up, un, e);
      if (un < residue_limbs) r[un] = out;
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
  mp_limb_t c;
  if (hn == 1) {
    // One word: the processor's division, without GMP's inverse of k.
    q[0] = h[0] / f.k;
    c = h[0] % f.k;
  } else {
    c = mpn_divrem_1(q, 0, h, hn, f.k);
  }

  // a = c*2^n + l < k*2^n: l = (u mod 2^(n-e))*2^e, x's low n bits, and
  // c < k above them.
  residue704 a{};
  std::copy_n(up, hl, a.begin());
  if (hb != 0) a[hl] = up[hl] & ((mp_limb_t{1} << hb) - 1);
  if (e != 0) {
    const mp_limb_t out = mpn_lshift(a.data(), a.data(), hl + 1, e);
    if (hl + 1 < residue_limbs) a[hl + 1] = out;
  }
  const mp_size_t cl = f.n / 64;
  const unsigned cb = f.n % 64;
  a[cl] |= c << cb;
  if (cb != 0 && cl + 1 < residue_limbs) a[cl + 1] |= c >> (64 - cb);

  residue704 q_mod_N;
  reduce_by_form(q_mod_N, q, hn, 0, f, N);
  // a - q_mod_N lies in (-N, N): one addition of N when it is negative.
  if (mpn_sub_n(r.data(), a.data(), q_mod_N.data(), residue_limbs) != 0) {
    mpn_add_n(r.data(), r.data(), N.data(), residue_limbs);
  }
}

}  // namespace

modulus_form form_of(const residue704& N) {
  ASSERT(N[0] == 1);
  ASSERT(std::all_of(N.begin() + 1, N.begin() + 9, [](mp_limb_t w) { return w == 0; }));
  // k is odd, so bit n of N is its lowest set bit above bit 0.
  if (N[9] != 0) {
    const int s = std::countr_zero(N[9]);  // 1 to 63: 577 <= n < 640
    return {(N[9] >> s) | (N[10] << (64 - s)), two_limb_base_bit + static_cast<std::uint32_t>(s)};
  }
  const int s = std::countr_zero(N[10]);
  return {N[10] >> s, least_one_limb_n + static_cast<std::uint32_t>(s)};
}

void mul_2exp_mod_form(residue704& r, const mp_limb_t* up, mp_size_t un, unsigned e,
                       const residue704& N) {
  ASSERT(un >= 0 && un <= numerator_limbs + 1);
  ASSERT(e < 64);
  reduce_by_form(r, up, un, e, form_of(N), N);
}

void div_2exp_mod_form(residue704& r, const std::array<mp_limb_t, residue_limbs + 1>& v,
                       unsigned b, const residue704& N) {
  ASSERT(b > 0 && b < 64);
  const modulus_form f = form_of(N);
  // v = h*2^b + l; h < 2N/2^b fits eleven limbs.
  const mp_limb_t l = v[0] & ((mp_limb_t{1} << b) - 1);
  mp_limb_t h[residue_limbs + 1];
  mpn_rshift(h, v.data(), residue_limbs + 1, b);
  ASSERT(h[residue_limbs] == 0);

  // s = k*l*2^(n-b) < k*2^n, from bit sb of limb sl on: at most three limbs,
  // those past limb 10 zero.
  const unsigned __int128 kl = static_cast<unsigned __int128>(f.k) * l;
  const mp_limb_t lo = static_cast<mp_limb_t>(kl), hi = static_cast<mp_limb_t>(kl >> 64);
  const unsigned p = f.n - b;
  const mp_size_t sl = p / 64;
  const unsigned sb = p % 64;
  const mp_limb_t s[3] = {lo << sb, sb == 0 ? hi : (lo >> (64 - sb)) | (hi << sb),
                          sb == 0 ? 0 : hi >> (64 - sb)};
  const mp_size_t sn = std::min<mp_size_t>(3, residue_limbs - sl);
  ASSERT(std::all_of(s + sn, s + 3, [](mp_limb_t w) { return w == 0; }));

  // h - s lies in (-N, N): one addition of N when it is negative.
  if (mpn_sub(h + sl, h + sl, residue_limbs - sl, s, sn) != 0) {
    mpn_add_n(r.data(), h, N.data(), residue_limbs);
  } else {
    std::copy_n(h, residue_limbs, r.begin());
  }
}

}  // namespace sorvek
