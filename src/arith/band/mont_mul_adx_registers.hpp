// The mulx kernel's chain of squares for band 2's one-limb shape,
// N = 1 + K*2^64, K = N[1]: the square, the reduction and the loop in one
// piece of assembly with every word in a register, where the rows of the
// wider bands (mont_adx_gen.py) keep most words of the product in memory,
// and at 2 limbs store and load each again within a few instructions.
//
// The reduction is the closed form of mont_mul_adx_impl.hpp: with T the
// four-word square, W = (T[0]*K mod 2^64)*2^64, the quotient is
// Q = W - T_low (mod R), c1 its borrow, and r = T_high + Q*K/2^64 + c1 + c2,
// where c2 = [W != 0], since W + (Q*K*2^64 mod R) is 0 or R and is R exactly
// when W is not 0. r < 2N, less N when that is at least N: a branch, since
// that is rare (r < N + N^2/R) and keeps the subtraction off the chain.
// The limbs are those of the portable kernel.
#pragma once

#include "arith/band/band.hpp"
#include "arith/band/residue.hpp"

#include <cstdint>

namespace sorvek::band::detail {

template <int L, modulus_shape shape>
inline constexpr bool squares_in_registers = L == 2 && shape == modulus_shape::one_limb;

// x = x^(2^count) * R^-(2^count - 1) mod N by count >= 1 squares, x < N.
inline void square_repeatedly_in_registers(mp_limb_t& x0, mp_limb_t& x1, std::uint32_t count,
                                           mp_limb_t K) {
  mp_limb_t t0, t1, t2, t3, a, b, c;
  asm("1:\n\t"
      // T = x^2: x0^2, x1^2 and twice x0*x1 at word 1; c = x0*K*x0 mod 2^64,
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
      // x = u - N unless that borrows, else u.
      "movq %[t2], %[x0]\n\t"
      "subq $1, %[x0]\n\t"
      "movq %[t3], %[x1]\n\t"
      "sbbq %[K], %[x1]\n\t"
      "sbbq $0, %[t1]\n\t"
      "jnc 2f\n\t"
      "movq %[t2], %[x0]\n\t"
      "movq %[t3], %[x1]\n"
      "2:\n\t"
      "decl %k[count]\n\t"
      "jnz 1b"
      : [x0] "+&r"(x0), [x1] "+&r"(x1), [count] "+&r"(count), [t0] "=&r"(t0), [t1] "=&r"(t1),
        [t2] "=&r"(t2), [t3] "=&r"(t3), [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c)
      : [K] "r"(K)
      : "rdx", "cc");
}

}  // namespace sorvek::band::detail
