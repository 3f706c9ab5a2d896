// Four candidates at once: Montgomery arithmetic modulo N = k*2^n+1 in the
// four 64-bit lanes of an AVX2 vector, one candidate per lane.
//
// A batch residue holds, per lane, a value below 2^714 as 14 digits of 51
// bits, each an integer stored in a double; digit i weighs 2^(51*i).
// Products of two digits are formed exactly with two FMAs and summed as
// 64-bit integers (see batch_mont_mul_avx2.cpp). The Montgomery radix is
// R' = 2^714 = 2^(51*14), which exceeds 4N for every candidate (N < 2^704);
// so a product of two values below 2N is again below 2N with no final
// subtraction, and values inside a chain are only partly reduced: any
// representative in [0, 2N).
//
// The rest of the program holds residues fully reduced at R = 2^704
// (residue704, mont_mul). to_batch_form and from_batch_form translate between
// the two, so that every value handed out is the exact limbs mont_mul would
// give and equality still means what it meant.
//
// All lanes of a batch share n; k may differ from lane to lane. The kernels
// need AVX2 and FMA: call them only where cpu_has_avx2_fma() holds.
#pragma once

#include "arith/cpu_features.hpp"
#include "arith/residue704.hpp"

#include <gmp.h>

#include <array>
#include <cstdint>

namespace sorvek {

inline constexpr int batch_lanes = 4;
inline constexpr int batch_digits = 14;
inline constexpr int batch_digit_bits = 51;
inline constexpr int batch_radix_bits = batch_digits * batch_digit_bits;  // 714

// At most three digits of K = k*2^(n - 51*s) (see batch_modulus).
inline constexpr int batch_max_k_digits = 3;

// digit[i][l] is digit i of lane l: whole numbers 0 <= digit < 2^51.
struct alignas(32) batch_residue {
  double digit[batch_digits][batch_lanes];
};

// The moduli of a batch. N = 1 + K*2^(51*s) with K = k*2^(n - 51*s), s the
// greatest whole number of digits below 2^n. Since the reduction digit of a
// Montgomery step is just minus the low digit (N = 1 mod 2^51), only the
// products by K's digits enter the reduction. For the largest k of n, K has
// one digit for 663 <= n <= 703 (s = 13, K < 2^41), two for 577 <= n <= 599
// and 612 <= n <= 662, three for 600 <= n <= 611 (s = 11, K up to 2^114);
// a batch of smaller k may need fewer (k < 2^63 at n = 600, k < 2^23 at
// n = 640), and k_digits is the count its largest K needs. The kernels skip
// products by digits that are 0 in every lane, which changes no column sum,
// so every result is the same as with all three digits. s is the same in
// every lane because n is.
struct batch_modulus {
  std::uint32_t n;
  int s;         // N - 1 = K*2^(51*s)
  int k_digits;  // digits of the largest K of the batch, 1 to batch_k_digits(n)
  std::array<std::uint64_t, batch_lanes> k;
  std::array<residue704, batch_lanes> N;
  alignas(32) double k_digit[batch_max_k_digits][batch_lanes];
};

// The moduli k[0..count-1]*2^n+1, 577 <= n <= 703, 1 <= count <= 4. Lanes
// from count on repeat lane 0, so that a partly filled batch computes
// something valid there; their results are to be ignored.
batch_modulus make_batch_modulus(const std::uint64_t* k, int count, std::uint32_t n);

// The one modulus N = k*2^n+1 in every lane, for chains modulo a single
// candidate; N must be make_modulus(k, n), which is not formed again.
batch_modulus make_batch_modulus(std::uint64_t k, std::uint32_t n, const residue704& N);

// s, and how many digits K can have for this n and any k; fixed for a run
// by n.
int batch_shift_digits(std::uint32_t n);
int batch_k_digits(std::uint32_t n);

// Lane `lane` of r = numerator*2^10 mod N[lane], fully reduced: for the
// numerator v*2^704 of a base power (nn = 22) that is v*2^714 mod N, the
// batch form of v; for a residue704 x = v*2^704 mod N (nn = 11) it is again
// the batch form of v. One GMP division.
void to_batch_form(batch_residue& r, int lane, const mp_limb_t* numerator, mp_size_t nn,
                   const residue704& N);

// x = a[lane]*2^-10 mod N, fully reduced below N: the batch form of v turned
// back into the residue704 Montgomery form v*2^704 mod N, the very limbs that
// mont_mul would give. a[lane] must be below 2N.
void from_batch_form(residue704& x, const batch_residue& a, int lane, const residue704& N);

// The kernels. Inputs are below 2N in every lane, outputs below 2N; r may be
// the same object as any input. They do not touch the rounding mode: every
// step is exact whatever rounding the FMAs use.

// r = a*a*2^-714 mod N, lane by lane.
void batch_square(batch_residue& r, const batch_residue& a, const batch_modulus& m);

// r = a*b*2^-714 mod N, lane by lane.
void batch_mul(batch_residue& r, const batch_residue& a, const batch_residue& b,
               const batch_modulus& m);

// r = r squared count times, lane by lane.
void batch_square_repeatedly(batch_residue& r, std::uint32_t count, const batch_modulus& m);

// r = t^k mod N with each lane's own odd k (m.k), by a fixed window over
// the bits of k read from the top (batch_pow_k.cpp); the lanes share the
// squarings of the longest k. t and r are below 2N; r may be t.
void batch_pow_k(batch_residue& r, const batch_residue& t, const batch_modulus& m);

}  // namespace sorvek
