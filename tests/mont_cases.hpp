// Moduli, operands and the GMP reference shared by the tests of the
// Montgomery multiplication and squaring.
//
// The moduli cover both shapes with k across its whole range for each n,
// including N just above 2^640 and just below 2^704; the operands include 0,
// 1, N-1, N-2, R mod N and all-ones limbs, which carry through every word.
#pragma once

#include "arith/scalar/mont_form.hpp"
#include "arith/scalar/mont_mul.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sorvek::test_support {

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;
constexpr mp_limb_t sentinel = 0x5a5aa5a5c3c33c3c;

// The GMP side of every comparison, for one modulus.
class mont_reference {
 public:
  explicit mont_reference(const residue704& N) {
    set_limbs(n_.v, N.data(), residue_limbs);
    mpz_set_ui(r_inverse_.v, 1);
    mpz_mul_2exp(r_inverse_.v, r_inverse_.v, 704);
    EXPECT_NE(mpz_invert(r_inverse_.v, r_inverse_.v, n_.v), 0);
  }

  // x*y*2^-704 mod N.
  residue704 mul(const residue704& x, const residue704& y) const {
    mpz_value a, b;
    set_limbs(a.v, x.data(), residue_limbs);
    set_limbs(b.v, y.data(), residue_limbs);
    mpz_mul(a.v, a.v, b.v);
    mpz_mul(a.v, a.v, r_inverse_.v);
    mpz_mod(a.v, a.v, n_.v);
    return residue_of(a.v);
  }

  // The remainder of a count-limb number by N.
  residue704 reduce(const mp_limb_t* p, std::size_t count) const {
    mpz_value a;
    set_limbs(a.v, p, count);
    mpz_mod(a.v, a.v, n_.v);
    return residue_of(a.v);
  }

  residue704 reduce(const residue704& v) const { return reduce(v.data(), residue_limbs); }

  // N + (random offset), a value in [N, 2^704).
  residue704 at_or_above_n(std::mt19937_64& gen) const {
    mpz_value room, offset;
    mpz_set_ui(room.v, 1);
    mpz_mul_2exp(room.v, room.v, 704);
    mpz_sub(room.v, room.v, n_.v);
    residue704 raw;
    for (mp_limb_t& w : raw) w = gen();
    set_limbs(offset.v, raw.data(), residue_limbs);
    mpz_mod(offset.v, offset.v, room.v);
    mpz_add(offset.v, offset.v, n_.v);
    return residue_of(offset.v);
  }

 private:
  mpz_value n_;
  mpz_value r_inverse_;
};

struct modulus_case {
  std::uint64_t k;
  std::uint32_t n;
};

// The ends of each shape, then random_count moduli of the shape.
inline std::vector<modulus_case> moduli_of_shape(modulus_shape shape, std::mt19937_64& gen,
                                                 int random_count) {
  std::vector<modulus_case> moduli;
  if (shape == modulus_shape::two_limb) {
    moduli = {
        {top_bit + 1, 577},       // N = 2^640+2^577+1, just above 2^640
        {all_ones, 577},          // limb 9 all ones but bit 0
        {3, 639},                 // the least k at n=639
        {all_ones, 639},          // N just below 2^703, limb 10 = 2^63-1
        {(std::uint64_t{1} << 40) + 1, 600},
        {all_ones, 600},
    };
  } else {
    moduli = {
        {1, 640},                 // N = 2^640+1, just above 2^640
        {all_ones, 640},          // N = 2^704-2^640+1, just below 2^704
        {all_ones - 2, 640},
        {(std::uint64_t{1} << 63) + 1, 640},
        {1, 703},                 // N = 2^703+1
        {(std::uint64_t{1} << 24) - 1, 680},
        {1, 680},
    };
  }
  const std::uint32_t n_lo = shape == modulus_shape::two_limb ? least_n : least_one_limb_n;
  const std::uint32_t n_hi = shape == modulus_shape::two_limb ? greatest_two_limb_n : greatest_n;
  std::uniform_int_distribution<std::uint32_t> pick_n(n_lo, n_hi);
  for (int i = 0; i < random_count; ++i) {
    const std::uint32_t n = pick_n(gen);
    moduli.push_back({random_k(gen, n), n});
  }
  return moduli;
}

// A residue below N whose low ten limbs are each 0, all ones or random, so
// that carries run the whole length in some and stop early in others.
inline residue704 patterned_below(const residue704& N, std::mt19937_64& gen) {
  residue704 v{};
  for (int i = 0; i < residue_limbs - 1; ++i) {
    switch (gen() % 3) {
      case 0: v[i] = 0; break;
      case 1: v[i] = all_ones; break;
      default: v[i] = gen(); break;
    }
  }
  v[10] = gen() % N[10];  // below N[10], so v < N whatever limbs 0 to 9 hold
  return v;
}

inline residue704 uniform_below(const mont_reference& ref, std::mt19937_64& gen) {
  residue704 raw;
  for (mp_limb_t& w : raw) w = gen();
  return ref.reduce(raw);
}

inline residue704 r_mod(const residue704& N) {
  residue704 r;
  to_mont(r, mont_radix.data(), residue_limbs + 1, N);
  return r;
}

struct operand {
  std::string what;
  residue704 v;
};

// Operands below N: the fixed edge values and a few random ones.
inline std::vector<operand> operands_below(const residue704& N, const mont_reference& ref,
                                           std::mt19937_64& gen) {
  residue704 n_minus_1 = N;
  n_minus_1[0] = 0;
  // N-2 = (N-1)-1 borrows through the zero limbs 1 to 8, turning them to all ones.
  residue704 n_minus_2 = n_minus_1;
  for (mp_limb_t& w : n_minus_2) {
    if (w-- != 0) break;
  }
  residue704 low_ones{};  // 2^640-1
  for (int i = 0; i < residue_limbs - 1; ++i) low_ones[i] = all_ones;
  residue704 high_ones = low_ones;  // N[10]*2^640-1, the largest value below N[10]*2^640
  high_ones[10] = N[10] - 1;
  residue704 two{};
  two[0] = 2;

  std::vector<operand> ops = {
      {"0", residue704{}},        {"1", plain_one},          {"2", two},
      {"R mod N", r_mod(N)},      {"N-1", n_minus_1},        {"N-2", n_minus_2},
      {"2^640-1", low_ones},      {"N[10]*2^640-1", high_ones},
  };
  for (int i = 0; i < 3; ++i) ops.push_back({"patterned", patterned_below(N, gen)});
  for (int i = 0; i < 3; ++i) ops.push_back({"uniform", uniform_below(ref, gen)});
  return ops;
}

inline std::string describe(const modulus_case& m, const residue704& N) {
  return "k = " + std::to_string(m.k) + ", n = " + std::to_string(m.n) + ", N = " + hex(N);
}

// A residue between two sentinel words, which show a write past either end.
struct guarded_residue {
  mp_limb_t before = sentinel;
  residue704 r{};
  mp_limb_t after = sentinel;
};
static_assert(sizeof(guarded_residue) == (residue_limbs + 2) * sizeof(mp_limb_t));

// One instance of the shape and kernel templates, as a type, for the typed
// suites that run each instance a search can pick. The mulx/adx rows are
// built only for x86-64.
template <modulus_shape s, mont_kernel k>
struct shape_kernel {
  static constexpr modulus_shape shape = s;
  static constexpr mont_kernel kernel = k;
};

using shape_kernels = testing::Types<shape_kernel<modulus_shape::two_limb, mont_kernel::portable>,
                                     shape_kernel<modulus_shape::one_limb, mont_kernel::portable>
#if defined(__x86_64__)
                                     ,
                                     shape_kernel<modulus_shape::two_limb, mont_kernel::mulx_adx>,
                                     shape_kernel<modulus_shape::one_limb, mont_kernel::mulx_adx>
#endif
                                     >;

// Names the instances two_limb_portable, ..., one_limb_mulx_adx.
struct shape_kernel_name {
  template <class T>
  static std::string GetName(int) {
    return std::string(T::shape == modulus_shape::two_limb ? "two_limb" : "one_limb") +
           (T::kernel == mont_kernel::portable ? "_portable" : "_mulx_adx");
  }
};

// The fixture of such a suite: the mulx/adx instances run only where the
// CPU has BMI2 and ADX, and each test draws from a generator of its own,
// seeded with the file's fixed seed.
template <class T, std::uint64_t seed>
class shape_kernel_test : public testing::Test {
 protected:
  void SetUp() override {
    if (T::kernel == mont_kernel::mulx_adx && !cpu_has_mulx_adx()) {
      GTEST_SKIP() << "this CPU lacks BMI2 or ADX";
    }
  }
  std::mt19937_64 gen_{seed};
  const std::string trace_ = (testing::Message() << "seed 0x" << std::hex << seed).GetString();
};

}  // namespace sorvek::test_support
