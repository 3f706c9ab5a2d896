// Reductions modulo a candidate N = k*2^n+1 through its form, with no
// division by N: the ways into and out of every Montgomery radix.
//
// Into a radix, u*2^e mod N. Since k*2^n = N - 1 = -1 (mod N), splitting
// x = h*2^n + l (l < 2^n) and h = q*k + c by one single-limb division gives
//   x = q*(N-1) + c*2^n + l = (c*2^n + l) - q (mod N),
// with c*2^n + l < k*2^n < N, and q < x/(k*2^n) about n bits shorter than x.
// The same step on q ends once a quotient is below 2^n: at most two
// divisions for every x below 2^1536 (twenty-four limbs).
//
// Out of a radix, v*2^-b mod N. (-k)*2^n = 1 (mod N), so for b <= n
// 2^-b = -k*2^(n-b), and v = h*2^b + l gives
//   v*2^-b = h - k*l*2^(n-b) (mod N),
// with k*l*2^(n-b) < k*2^n < N: one 64-bit product and a subtraction.
#pragma once

#include "arith/residue704.hpp"

#include <gmp.h>

#include <array>
#include <cstdint>

namespace sorvek {

// N = k*2^n+1 as its parts.
struct modulus_form {
  std::uint64_t k;
  std::uint32_t n;
};

// k and n read back from the limbs of N = k*2^n+1, k odd, least_n <= n <=
// greatest_n (as make_modulus lays them out).
modulus_form form_of(const residue704& N);

// r = u*2^e mod N, fully reduced, for u of 0 <= un <= numerator_limbs + 1
// limbs and 0 <= e < 64. r must not overlap u.
void mul_2exp_mod_form(residue704& r, const mp_limb_t* up, mp_size_t un, unsigned e,
                       const residue704& N);

// r = v*2^-b mod N, fully reduced, for v < 2N in twelve limbs and
// 0 < b < 64. r must not overlap v.
void div_2exp_mod_form(residue704& r, const std::array<mp_limb_t, residue_limbs + 1>& v,
                       unsigned b, const residue704& N);

}  // namespace sorvek
