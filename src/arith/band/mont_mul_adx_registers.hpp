// The mulx kernel's chains of squares for bands 2 and 4 in the one-limb
// shape, N = 1 + K*2^(64L-64), K = N[L-1]: the square, the reduction and
// the loop in one piece of assembly with every word of the square in a
// register, where the rows of the other bands (mont_adx_gen.py) keep all
// but five words in memory, and at 2 and 4 limbs store and load each again
// within a few instructions.
//
// The reduction is the closed form of mont_mul_adx_impl.hpp: with T the
// 2L-word square and W = (T[0]*K mod 2^64)*2^(64L-64), the quotient is
// Q = W - T_low (mod R), c1 its borrow, and r = T_high + Q*K/2^64 + c1 + c2,
// where c2 = [W != 0], since W + (Q*M mod R) is 0 or R and is R exactly
// when W is not 0. r < 2N, less N when that is at least N: a branch, since
// that is rare (r < N + N^2/R) and keeps the subtraction off the chain;
// r's top limb below N's (and no carry out) decides it in two compares.
// The limbs are those of the portable kernel.
//
// Each statement is one square, the loop around it in C++: one chain is
// bound by the latency of its square and reduction (about 14 cycles at two
// limbs), so two chains of independent moduli, a square of each per turn,
// overlap in the core's window (square_pair_repeatedly_in_registers).
#pragma once

#include "arith/band/band.hpp"
#include "arith/band/residue.hpp"

#include <cstdint>

namespace sorvek::band::detail {

template <int L, modulus_shape shape>
inline constexpr bool squares_in_registers =
    (L == 2 || L == 4) && shape == modulus_shape::one_limb;

// x = x^(2^count) * R^-(2^count - 1) mod N by count squares, x < N.
template <int L>
void square_repeatedly_in_registers(residue<L>& x, std::uint32_t count, const residue<L>& N);

// The same for x modulo Nx and y modulo Ny, a square of each in turn; x and
// y are separate objects.
template <int L>
void square_pair_repeatedly_in_registers(residue<L>& x, residue<L>& y, std::uint32_t count,
                                         const residue<L>& Nx, const residue<L>& Ny);

// Band 2: x in two registers, which the loop keeps there from one square
// to the next.
inline void square_in_registers(mp_limb_t& x0, mp_limb_t& x1, mp_limb_t K) {
  mp_limb_t t0, t1, t2, t3, a, b, c;
  asm(// T = x^2: x0^2, x1^2 and twice x0*x1 at word 1; c = x0*K*x0 mod 2^64,
      // T[0]*K mod 2^64 by a shorter chain than through T[0].
      "movq %[x0], %%rdx\n\t"
      "mulxq %[x0], %[t0], %[t1]\n\t"
      "mulxq %[x1], %[a], %[b]\n\t"
      "movq %[K], %[c]\n\t"
      "imulq %[x0], %[c]\n\t"
      "imulq %[x0], %[c]\n\t"
      "movq %[x1], %%rdx\n\t"
      "mulxq %[x1], %[t2], %[t3]\n\t"
      "addq %[a], %[t1]\n\t"
      "adcq %[b], %[t2]\n\t"
      "adcq $0, %[t3]\n\t"
      "addq %[a], %[t1]\n\t"
      "adcq %[b], %[t2]\n\t"
      "adcq $0, %[t3]\n\t"
      // Q = (-T[0], c - T[1] - [T[0] != 0]) in x0, x1; t0 = c1 + c2.
      "xorl %k[x0], %k[x0]\n\t"
      "subq %[t0], %[x0]\n\t"
      "movq %[c], %[x1]\n\t"
      "sbbq %[t1], %[x1]\n\t"
      "movl $0, %k[t0]\n\t"
      "adcq $0, %[t0]\n\t"
      "negq %[c]\n\t"
      "adcq $0, %[t0]\n\t"
      // Q*K: the high word's product first, the one on the chain.
      "movq %[K], %%rdx\n\t"
      "mulxq %[x1], %[a], %[b]\n\t"
      "mulxq %[x0], %[t1], %[c]\n\t"
      // u = T_high + high(Q[0]*K) + c1 + c2 in (t2, t3, t1), while the
      // product of Q[1] runs; then u += Q[1]*K.
      "xorl %k[t1], %k[t1]\n\t"
      "addq %[c], %[t2]\n\t"
      "adcq $0, %[t3]\n\t"
      "adcq $0, %[t1]\n\t"
      "addq %[t0], %[t2]\n\t"
      "adcq $0, %[t3]\n\t"
      "adcq $0, %[t1]\n\t"
      "addq %[a], %[t2]\n\t"
      "adcq %[b], %[t3]\n\t"
      "adcq $0, %[t1]\n\t"
      // x = u where u < R and u[1] < K, nearly always; else x = u - N
      // unless that borrows, else u.
      "movq %[t2], %[x0]\n\t"
      "movq %[t3], %[x1]\n\t"
      "testq %[t1], %[t1]\n\t"
      "jnz 3f\n\t"
      "cmpq %[K], %[t3]\n\t"
      "jb 2f\n"
      "3:\n\t"
      "subq $1, %[x0]\n\t"
      "sbbq %[K], %[x1]\n\t"
      "sbbq $0, %[t1]\n\t"
      "jnc 2f\n\t"
      "movq %[t2], %[x0]\n\t"
      "movq %[t3], %[x1]\n"
      "2:"
      : [x0] "+&r"(x0), [x1] "+&r"(x1), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2),
        [t3] "=&r"(t3), [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c)
      : [K] "r"(K)
      : "rdx", "cc");
}

template <>
inline void square_repeatedly_in_registers<2>(residue<2>& x, std::uint32_t count,
                                              const residue<2>& N) {
  mp_limb_t x0 = x[0], x1 = x[1];
  for (std::uint32_t i = 0; i < count; ++i) square_in_registers(x0, x1, N[1]);
  x = {x0, x1};
}

template <>
inline void square_pair_repeatedly_in_registers<2>(residue<2>& x, residue<2>& y,
                                                   std::uint32_t count, const residue<2>& Nx,
                                                   const residue<2>& Ny) {
  mp_limb_t x0 = x[0], x1 = x[1], y0 = y[0], y1 = y[1];
  for (std::uint32_t i = 0; i < count; ++i) {
    square_in_registers(x0, x1, Nx[1]);
    square_in_registers(y0, y1, Ny[1]);
  }
  x = {x0, x1};
  y = {y0, y1};
}

// Band 4: the eight words of the square and the reduction in registers, x
// in memory, where the square's rows read it. 12 registers beside rdx, so
// that a build without optimisation, which keeps a frame pointer, still
// finds them.
inline void square_in_registers(residue<4>& x, const residue<4>& N) {
  mp_limb_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
  asm volatile(
      // Cross products x[i]*x[j], i < j, in words 1 to 6.
      "movq 8*0(%[x]), %%rdx\n\t"
      "mulxq 8*1(%[x]), %[t1], %[t2]\n\t"
      "mulxq 8*2(%[x]), %[lo], %[t3]\n\t"
      "addq %[lo], %[t2]\n\t"
      "mulxq 8*3(%[x]), %[lo], %[t4]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq $0, %[t4]\n\t"
      "movq 8*1(%[x]), %%rdx\n\t"
      "xorl %k[t5], %k[t5]\n\t"
      "mulxq 8*2(%[x]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t3]\n\t"
      "adoxq %[hi], %[t4]\n\t"
      "mulxq 8*3(%[x]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t4]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[t5]\n\t"
      "movq 8*2(%[x]), %%rdx\n\t"
      "mulxq 8*3(%[x]), %[lo], %[t6]\n\t"
      "addq %[lo], %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      // Doubled on CF, the squares x[i]^2 added on OF.
      "movq 8*0(%[x]), %%rdx\n\t"
      "xorl %k[t7], %k[t7]\n\t"
      "mulxq %%rdx, %[t0], %[hi]\n\t"
      "adcxq %[t1], %[t1]\n\t"
      "adoxq %[hi], %[t1]\n\t"
      "movq 8*1(%[x]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[t2], %[t2]\n\t"
      "adoxq %[lo], %[t2]\n\t"
      "adcxq %[t3], %[t3]\n\t"
      "adoxq %[hi], %[t3]\n\t"
      "movq 8*2(%[x]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[t4], %[t4]\n\t"
      "adoxq %[lo], %[t4]\n\t"
      "adcxq %[t5], %[t5]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "movq 8*3(%[x]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[t6], %[t6]\n\t"
      "adoxq %[lo], %[t6]\n\t"
      "adcxq %[t7], %[t7]\n\t"
      "adoxq %[hi], %[t7]\n\t"
      // lo = W = T[0]*K mod 2^64 at word 3; Q = W - T_low in t0, hi, t1,
      // t2, its borrow c1; t3 = c1 + c2.
      "movq %[t0], %[lo]\n\t"
      "imulq 8*3(%[N]), %[lo]\n\t"
      "negq %[t0]\n\t"
      "movl $0, %k[hi]\n\t"
      "sbbq %[t1], %[hi]\n\t"
      "movl $0, %k[t1]\n\t"
      "sbbq %[t2], %[t1]\n\t"
      "movq %[lo], %[t2]\n\t"
      "sbbq %[t3], %[t2]\n\t"
      "movl $0, %k[t3]\n\t"
      "adcq $0, %[t3]\n\t"
      "negq %[lo]\n\t"
      "adcq $0, %[t3]\n\t"
      // T_high + c1 + c2, below N: no carry out.
      "addq %[t3], %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      "adcq $0, %[t7]\n\t"
      // u = that + Q*K/2^64 in t4 to t7 and the top word lo: the low words
      // of the products on OF, the high ones on CF.
      "movq 8*3(%[N]), %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq %[t0], %[t3], %[t0]\n\t"
      "adcxq %[t0], %[t4]\n\t"
      "mulxq %[hi], %[t3], %[t0]\n\t"
      "adoxq %[t3], %[t4]\n\t"
      "adcxq %[t0], %[t5]\n\t"
      "mulxq %[t1], %[t3], %[t0]\n\t"
      "adoxq %[t3], %[t5]\n\t"
      "adcxq %[t0], %[t6]\n\t"
      "mulxq %[t2], %[t3], %[t0]\n\t"
      "adoxq %[t3], %[t6]\n\t"
      "adcxq %[t0], %[t7]\n\t"
      "movl $0, %k[hi]\n\t"
      "adoxq %[hi], %[t7]\n\t"
      "adcxq %[hi], %[lo]\n\t"
      "adoxq %[hi], %[lo]\n\t"
      // x = u where u < R and u[3] < N[3], nearly always; else x = u - N
      // unless that borrows, else u.
      "testq %[lo], %[lo]\n\t"
      "jnz 3f\n\t"
      "cmpq 8*3(%[N]), %[t7]\n\t"
      "jb 2f\n"
      "3:\n\t"
      "movq %[t4], %[t0]\n\t"
      "subq $1, %[t0]\n\t"
      "movq %[t5], %[t1]\n\t"
      "sbbq $0, %[t1]\n\t"
      "movq %[t6], %[t2]\n\t"
      "sbbq $0, %[t2]\n\t"
      "movq %[t7], %[t3]\n\t"
      "sbbq 8*3(%[N]), %[t3]\n\t"
      "sbbq $0, %[lo]\n\t"
      "jc 2f\n\t"
      "movq %[t0], %[t4]\n\t"
      "movq %[t1], %[t5]\n\t"
      "movq %[t2], %[t6]\n\t"
      "movq %[t3], %[t7]\n"
      "2:\n\t"
      "movq %[t4], 8*0(%[x])\n\t"
      "movq %[t5], 8*1(%[x])\n\t"
      "movq %[t6], 8*2(%[x])\n\t"
      "movq %[t7], 8*3(%[x])"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3),
        [t4] "=&r"(t4), [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo),
        [hi] "=&r"(hi)
      : [x] "r"(x.data()), [N] "r"(N.data())
      // x is read and written in memory: the clobber stands for it.
      : "rdx", "cc", "memory");
}

template <>
inline void square_repeatedly_in_registers<4>(residue<4>& x, std::uint32_t count,
                                              const residue<4>& N) {
  for (std::uint32_t i = 0; i < count; ++i) square_in_registers(x, N);
}

template <>
inline void square_pair_repeatedly_in_registers<4>(residue<4>& x, residue<4>& y,
                                                   std::uint32_t count, const residue<4>& Nx,
                                                   const residue<4>& Ny) {
  for (std::uint32_t i = 0; i < count; ++i) {
    square_in_registers(x, Nx);
    square_in_registers(y, Ny);
  }
}

}  // namespace sorvek::band::detail
