// mul_2exp_mod_form and div_2exp_mod_form: u*2^e and v*2^-b modulo
// N = k*2^n+1 by its form (form_reduce.hpp).
//
// A base power's numerator x^128*2^704 brought into a 728-bit radix is at
// most 1171 bits: its h = x >> n has at most ten limbs, so the way in is
// about ten limbs of single-limb division by k (GMP's mpn_divrem_1, with its
// precomputed inverse), where a division by the eleven-limb N takes a dozen
// quotient limbs of an eleven-limb multiply-and-subtract each.
#include "arith/form_reduce.hpp"

#include "debug_assert.hpp"

#include <algorithm>
#include <bit>

namespace sorvek {

namespace {

// The longest x reduced: a numerator of numerator_limbs + 1 limbs shifted
// by e < 64 bits.
constexpr mp_size_t max_limbs = numerator_limbs + 2;

// r = x mod N for x of xn <= max_limbs limbs: (c*2^n + l) - (q mod N),
// q mod N by the same step, which ends once the quotient is below 2^n.
void reduce_by_form(residue704& r, const mp_limb_t* xp, mp_size_t xn, const modulus_form& f,
                    const residue704& N) {
  ASSERT(xn >= 0 && xn <= max_limbs);
  while (xn > 0 && xp[xn - 1] == 0) --xn;
  // h = x >> n starts at bit hb of limb hl; hl <= 10 since n < 704.
  const mp_size_t hl = f.n / 64;
  const unsigned hb = f.n % 64;
  if (xn <= hl || (xn == hl + 1 && (xp[hl] >> hb) == 0)) {
    // x < 2^n < N already.
    r.fill(0);
    std::copy_n(xp, xn, r.begin());
    return;
  }

  mp_limb_t h[max_limbs];
  mp_size_t hn = xn - hl;
  if (hb != 0) {
    mpn_rshift(h, xp + hl, hn, hb);
  } else {
    std::copy_n(xp + hl, hn, h);
  }
  if (h[hn - 1] == 0) --hn;
  mp_limb_t q[max_limbs];
  const mp_limb_t c = mpn_divrem_1(q, 0, h, hn, f.k);

  // a = c*2^n + l < k*2^n: l is x's low n bits, c < k sits above them.
  residue704 a{};
  std::copy_n(xp, hl, a.begin());
  a[hl] = (hb == 0 ? 0 : xp[hl] & ((mp_limb_t{1} << hb) - 1)) | (c << hb);
  if (hb != 0 && hl + 1 < residue_limbs) a[hl + 1] = c >> (64 - hb);

  residue704 q_mod_N;
  reduce_by_form(q_mod_N, q, hn, f, N);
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
  const modulus_form f = form_of(N);
  if (e == 0 || un == 0) return reduce_by_form(r, up, un, f, N);
  mp_limb_t x[max_limbs];
  x[un] = mpn_lshift(x, up, un, e);
  reduce_by_form(r, x, un + 1, f, N);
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
