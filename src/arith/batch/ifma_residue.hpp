// Eight (or four) candidates at once: Montgomery arithmetic modulo
// N = k*2^n+1 in the 64-bit lanes of an AVX-512 register, one candidate per
// lane, with the 52-bit multiply-adds of AVX-512 IFMA.
//
// An IFMA residue holds, per lane, a value below 2^728 as 14 digits of 52
// bits in 64-bit integers; digit i weighs 2^(52*i). The Montgomery radix is
// R' = 2^728 = 2^(52*14), far above 4N (N < 2^704), so a product of two
// values below 2N is again below 2N with no final subtraction: values inside
// a chain are any representative in [0, 2N), and every digit is below 2^52.
//
// The rest of the program holds residues fully reduced at R = 2^704
// (residue704, mont_mul). to_ifma_form and from_ifma_form translate between
// the two, so that every value handed out is the exact limbs mont_mul would
// give.
//
// The kernels come in two renderings of the same lane operations
// (ifma_kernel.hpp): the AVX-512 intrinsics, which need cpu_has_avx512_ifma(),
// and a plain C++ emulation that runs anywhere and gives the same digits.
// The program uses the intrinsics; the emulation exists for the tests.
#pragma once

#include "arith/residue704.hpp"

#include <gmp.h>

#include <array>
#include <cstdint>

namespace sorvek {

inline constexpr int ifma_digits = 14;
inline constexpr int ifma_digit_bits = 52;
inline constexpr int ifma_radix_bits = ifma_digits * ifma_digit_bits;  // 728

// The two batch widths: all of a zmm register, and a ymm register for the
// four screen chains of one candidate.
inline constexpr int ifma_wide_lanes = 8;
inline constexpr int ifma_narrow_lanes = 4;

// At most three digits of K = k*2^(n - 52*s) (see ifma_modulus).
inline constexpr int ifma_max_k_digits = 3;

// digit[i][l] is digit i of lane l, below 2^52.
template <int lanes>
struct alignas(64) ifma_residue {
  std::uint64_t digit[ifma_digits][lanes];
};

// The moduli of a batch. N = 1 + K*2^(52*s) with n = 52*s + r and
// K = k*2^r. N = 1 mod 2^52, so the reduction digit of a Montgomery step is
// minus the low column and only the products by K's digits enter the
// reduction. Since k < 2^(704-n), K has one digit for n >= 676 (s = 13),
// two for 624 <= n <= 675 (s = 12), and for s = 11 two or, for 613 <= n
// <= 623 and large k, three; a batch of smaller k may need fewer, and
// k_digits is what its largest K needs. All lanes share n and so s.
template <int lanes>
struct ifma_modulus {
  std::uint32_t n;
  int s;         // N - 1 = K*2^(52*s)
  int k_digits;  // digits of the largest K of the batch, 1 to ifma_k_digits(n)
  std::array<std::uint64_t, lanes> k;
  std::array<residue704, lanes> N;
  alignas(64) std::uint64_t k_digit[ifma_max_k_digits][lanes];
};

// The moduli k[0..count-1]*2^n+1, 577 <= n <= 703, 1 <= count <= lanes, k
// odd. Lanes from count on repeat lane 0, so that a partly filled batch
// computes something valid there; their results are to be ignored.
template <int lanes>
ifma_modulus<lanes> make_ifma_modulus(const std::uint64_t* k, int count, std::uint32_t n);

// s, and how many digits K can have for this n and any k.
int ifma_shift_digits(std::uint32_t n);
int ifma_k_digits(std::uint32_t n);

// Lane `lane` of r = numerator*2^24 mod N, fully reduced: for the numerator
// v*2^704 of a base power (nn = 22) that is v*2^728 mod N, the IFMA form of
// v; for a residue704 x = v*2^704 mod N (nn = 11) it is again the IFMA form
// of v. One GMP division.
template <int lanes>
void to_ifma_form(ifma_residue<lanes>& r, int lane, const mp_limb_t* numerator, mp_size_t nn,
                  const residue704& N);

// x = a[lane]*2^-24 mod N, fully reduced below N: the IFMA form of v turned
// back into the residue704 Montgomery form v*2^704 mod N, the very limbs that
// mont_mul would give. a[lane] must be below 2N.
template <int lanes>
void from_ifma_form(residue704& x, const ifma_residue<lanes>& a, int lane, const residue704& N);

// Which rendering of the lane operations runs the kernels.
enum class ifma_ops { emulated, avx512 };

// The kernels. Inputs are below 2N in every lane, outputs below 2N; r may
// be the same object as any input. ifma_ops::avx512 needs
// cpu_has_avx512_ifma().

// r = a*a*2^-728 mod N, lane by lane.
template <ifma_ops ops, int lanes>
void ifma_square(ifma_residue<lanes>& r, const ifma_residue<lanes>& a,
                 const ifma_modulus<lanes>& m);

// r = a*b*2^-728 mod N, lane by lane.
template <ifma_ops ops, int lanes>
void ifma_mul(ifma_residue<lanes>& r, const ifma_residue<lanes>& a, const ifma_residue<lanes>& b,
              const ifma_modulus<lanes>& m);

// r = r squared count times, lane by lane.
template <ifma_ops ops, int lanes>
void ifma_square_repeatedly(ifma_residue<lanes>& r, std::uint32_t count,
                            const ifma_modulus<lanes>& m);

// r = t^k mod N (Montgomery form at 2^728) with each lane's own odd k
// (m.k), by a fixed window over the bits of k read from the top; the lanes
// share the squarings of the longest k. r may be t.
template <ifma_ops ops, int lanes>
void ifma_pow_k(ifma_residue<lanes>& r, const ifma_residue<lanes>& t,
                const ifma_modulus<lanes>& m);

// The kernels are defined for both renderings and both widths, each beside
// its lane operations (ifma_emulated.cpp, ifma_avx512.cpp); the intrinsics
// only in x86-64 builds.
#define SORVEK_IFMA_DECLARE_KERNELS(ops, width)                                                \
  template <>                                                                                 \
  void ifma_square<ops, width>(ifma_residue<width>&, const ifma_residue<width>&,              \
                               const ifma_modulus<width>&);                                   \
  template <>                                                                                 \
  void ifma_mul<ops, width>(ifma_residue<width>&, const ifma_residue<width>&,                 \
                            const ifma_residue<width>&, const ifma_modulus<width>&);          \
  template <>                                                                                 \
  void ifma_square_repeatedly<ops, width>(ifma_residue<width>&, std::uint32_t,                \
                                          const ifma_modulus<width>&);                        \
  template <>                                                                                 \
  void ifma_pow_k<ops, width>(ifma_residue<width>&, const ifma_residue<width>&,               \
                              const ifma_modulus<width>&);
SORVEK_IFMA_DECLARE_KERNELS(ifma_ops::emulated, ifma_wide_lanes)
SORVEK_IFMA_DECLARE_KERNELS(ifma_ops::emulated, ifma_narrow_lanes)
#if defined(__x86_64__)
SORVEK_IFMA_DECLARE_KERNELS(ifma_ops::avx512, ifma_wide_lanes)
SORVEK_IFMA_DECLARE_KERNELS(ifma_ops::avx512, ifma_narrow_lanes)
#endif
#undef SORVEK_IFMA_DECLARE_KERNELS

}  // namespace sorvek
