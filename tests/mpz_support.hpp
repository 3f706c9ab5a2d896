// GMP integers for the tests: the side of every comparison that is computed
// without the program's own arithmetic.
#pragma once

#include "arith/residue704.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace sorvek::test_support {

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

// An mpz that clears itself.
struct mpz_value {
  mpz_t v;
  mpz_value() { mpz_init(v); }
  ~mpz_value() { mpz_clear(v); }
  mpz_value(const mpz_value&) = delete;
  mpz_value& operator=(const mpz_value&) = delete;
};

inline void set_limbs(mpz_t r, const mp_limb_t* p, std::size_t count) {
  mpz_import(r, count, -1, sizeof(mp_limb_t), 0, 0, p);
}

// The limbs of v, which must be below 2^704.
inline residue704 residue_of(const mpz_t v) {
  residue704 r{};
  EXPECT_LE(mpz_sizeinbase(v, 2), 704u);
  std::size_t count = 0;
  if (mpz_sizeinbase(v, 2) <= 704) mpz_export(r.data(), &count, -1, sizeof(mp_limb_t), 0, 0, v);
  return r;
}

// Most significant limb first, as a failure message shows a number.
inline std::string hex(const mp_limb_t* p, int count) {
  std::string s = "0x";
  char word[17];
  for (int i = count - 1; i >= 0; --i) {
    std::snprintf(word, sizeof word, "%016llx", static_cast<unsigned long long>(p[i]));
    s += word;
  }
  return s;
}

inline std::string hex(const residue704& r) { return hex(r.data(), residue_limbs); }

// N = k*2^n+1.
inline void set_candidate(mpz_t N, std::uint64_t k, std::uint32_t n) {
  mpz_set_ui(N, k);
  mpz_mul_2exp(N, N, n);
  mpz_add_ui(N, N, 1);
}

// The least and greatest odd k with 2^640 < k*2^n+1 < 2^704.
inline std::uint64_t least_k(std::uint32_t n) {
  return n <= greatest_two_limb_n ? (std::uint64_t{1} << (640 - n)) + 1 : 1;
}
inline std::uint64_t greatest_k(std::uint32_t n) {
  return n <= least_one_limb_n ? all_ones : (std::uint64_t{1} << (704 - n)) - 1;
}

// An odd k for which k*2^n+1 lies in (2^640, 2^704): at least 2^(640-n) in
// the two-limb shape, below 2^(704-n) in the one-limb shape. The bit length
// is drawn first so that short and full-width k are equally likely.
inline std::uint64_t random_k(std::mt19937_64& gen, std::uint32_t n) {
  const int min_bits = n <= greatest_two_limb_n ? 641 - static_cast<int>(n) : 1;
  const int max_bits = n <= greatest_two_limb_n ? 64 : 704 - static_cast<int>(n);
  const int bits = std::uniform_int_distribution<int>(min_bits, max_bits)(gen);
  const std::uint64_t mask = bits == 64 ? all_ones : (std::uint64_t{1} << bits) - 1;
  return (gen() & mask) | (std::uint64_t{1} << (bits - 1)) | 1;
}

// Whether k*2^n+1 is a probable prime by GMP's test (25 repetitions).
inline bool is_probable_prime(std::uint64_t k, std::uint32_t n) {
  mpz_value N;
  set_candidate(N.v, k, n);
  return mpz_probab_prime_p(N.v, 25) != 0;
}

// The least odd k >= start for which k*2^n+1 is prime.
inline std::uint64_t next_prime_k(std::uint64_t start, std::uint32_t n) {
  std::uint64_t k = start | 1;
  while (!is_probable_prime(k, n)) k += 2;
  return k;
}

// The classes of operand in [0, 2N) where a lazily reduced kernel's carries
// and its final range are tested.
enum class operand_class { zero, one, n_minus_1, n, n_plus_1, two_n_minus_1, below_n, n_to_2n };
constexpr int operand_class_count = 8;

// v = an operand in [0, 2N) of a class drawn by gen.
inline void pick_operand(mpz_t v, const mpz_t N, std::mt19937_64& gen, gmp_randstate_t state) {
  switch (static_cast<operand_class>(gen() % operand_class_count)) {
    case operand_class::zero: mpz_set_ui(v, 0); break;
    case operand_class::one: mpz_set_ui(v, 1); break;
    case operand_class::n_minus_1: mpz_sub_ui(v, N, 1); break;
    case operand_class::n: mpz_set(v, N); break;
    case operand_class::n_plus_1: mpz_add_ui(v, N, 1); break;
    case operand_class::two_n_minus_1:
      mpz_mul_2exp(v, N, 1);
      mpz_sub_ui(v, v, 1 + gen() % 3);
      break;
    case operand_class::below_n: mpz_urandomm(v, state, N); break;
    case operand_class::n_to_2n:
      mpz_urandomm(v, state, N);
      mpz_add(v, v, N);
      break;
  }
}

}  // namespace sorvek::test_support
