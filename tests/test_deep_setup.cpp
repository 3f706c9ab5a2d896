// The setup of deep primes: the first multiple's index from the scalar
// kernel, from the lane arithmetic emulated in plain C++, and from the
// AVX-512 IFMA intrinsics where the CPU has them, each against GMP's
// inverse, for primes of every size from the first deep prime to the
// largest bound a plan may take, k0 at the ends of its range, n over the
// band and at both ends of a 52-bit digit, and groups partly filled.
#include "arith/cpu_features.hpp"
#include "deep_lanes_emulated.hpp"
#include "sieve/deep_setup.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sorvek {
namespace {

// The least i >= 0 with p | (k0+2i)*2^n+1, by GMP: i = (-2^-n - k0)/2 mod p.
std::uint64_t gmp_first_index(std::uint64_t p, std::uint64_t k0, std::uint32_t n) {
  mpz_t m, t, k, two;
  mpz_inits(t, k, nullptr);
  mpz_init_set_ui(m, p);
  mpz_init_set_ui(two, 2);
  mpz_powm_ui(t, two, n, m);
  mpz_invert(t, t, m);
  mpz_set_ui(k, k0);
  mpz_add(t, t, k);
  mpz_neg(t, t);
  mpz_invert(two, two, m);
  mpz_mul(t, t, two);
  mpz_mod(t, t, m);
  const std::uint64_t i = mpz_get_ui(t);
  mpz_clears(m, t, k, two, nullptr);
  return i;
}

// Whether p divides (k0+2i)*2^n+1, in GMP's integers: k0+2i may pass 2^64.
bool divides(std::uint64_t p, std::uint64_t k0, std::uint64_t i, std::uint32_t n) {
  mpz_t N;
  mpz_init_set_ui(N, i);
  mpz_mul_2exp(N, N, 1);
  mpz_add_ui(N, N, k0);
  mpz_mul_2exp(N, N, n);
  mpz_add_ui(N, N, 1);
  const bool d = mpz_divisible_ui_p(N, p) != 0;
  mpz_clear(N);
  return d;
}

std::uint64_t next_prime(std::uint64_t x, bool downward) {
  mpz_t z;
  mpz_init_set_ui(z, x);
  while (mpz_probab_prime_p(z, 30) == 0) downward ? mpz_sub_ui(z, z, 1) : mpz_add_ui(z, z, 1);
  const std::uint64_t p = mpz_get_ui(z);
  mpz_clear(z);
  return p;
}

// The first deep prime, the largest prime a plan may reach, and for each
// size from 21 to 44 bits the primes just above and below 2^b and one
// between, at random from a fixed seed.
std::vector<std::uint64_t> deep_primes_of_every_size(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> primes = {next_prime(largest_sieve_prime + 1, false),
                                       next_prime(deep_max_bound, true)};
  for (int b = 21; b <= 44; ++b) {
    const std::uint64_t top = std::uint64_t{1} << b;
    if (top > deep_max_bound) break;
    if (b > 21) primes.push_back(next_prime(top / 2 + 1, false));
    primes.push_back(next_prime(top - 1, true));
    primes.push_back(next_prime(top / 2 + random() % (top / 2), false));
  }
  return primes;
}

using setup_function = void (*)(std::uint64_t* first, const std::uint64_t* primes,
                                std::size_t count, std::uint64_t k0, std::uint32_t n);

struct rendering {
  const char* name;
  std::size_t group;  // primes per call
  setup_function setup;
};

void emulated_lanes(std::uint64_t* first, const std::uint64_t* primes, std::size_t count,
                    std::uint64_t k0, std::uint32_t n) {
  deep_first_multiples_lanes<test_support::deep_emulated_lanes<8>>(
      first, primes, count, make_deep_lane_segment(k0, n));
}

#if defined(__x86_64__)
void avx512_lanes(std::uint64_t* first, const std::uint64_t* primes, std::size_t count,
                  std::uint64_t k0, std::uint32_t n) {
  deep_first_multiples_avx512(first, primes, count, make_deep_lane_segment(k0, n));
}
#endif

// Every rendering this machine runs: the scalar kernel and the emulated
// lanes everywhere, the intrinsics where the CPU has AVX-512 IFMA.
std::vector<rendering> renderings_here() {
  std::vector<rendering> r = {
      {"scalar", deep_setup_primes(deep_setup_kernel::scalar), deep_first_multiples_scalar},
      {"emulated lanes", deep_setup_primes(deep_setup_kernel::avx512_ifma), emulated_lanes}};
#if defined(__x86_64__)
  if (cpu_has_avx512_ifma()) {
    r.push_back({"avx512-ifma", deep_setup_primes(deep_setup_kernel::avx512_ifma), avx512_lanes});
  }
#endif
  return r;
}

// n = 52q + s with s = 0 (624, 676) and s = 51 (623, 675), the ends of the
// band (577, 703) and the benchmarks' 600, 640 and 660.
constexpr std::uint32_t band_exponents[] = {577, 600, 623, 624, 640, 660, 675, 676, 703};

TEST(DeepSetup, EveryRenderingMatchesGmpForPrimesOfEverySize) {
  const std::uint64_t seed = 20261226;
  const std::vector<std::uint64_t> primes = deep_primes_of_every_size(seed);
  const std::uint64_t max_k = ~std::uint64_t{0};
  const std::uint64_t starts[] = {1, 3, (std::uint64_t{1} << 40) + 1, (std::uint64_t{1} << 58) + 1,
                                  max_k - 2, max_k, 0xB7E151628AED2A6B};
  for (const rendering& r : renderings_here()) {
    for (const std::uint64_t k0 : starts) {
      for (const std::uint32_t n : band_exponents) {
        SCOPED_TRACE(std::string(r.name) + ", seed " + std::to_string(seed) + ", k0 " +
                     std::to_string(k0) + ", n " + std::to_string(n));
        std::vector<std::uint64_t> first(primes.size());
        for (std::size_t j = 0; j < primes.size(); j += r.group) {
          r.setup(&first[j], &primes[j], std::min(r.group, primes.size() - j), k0, n);
        }
        for (std::size_t j = 0; j < primes.size(); ++j) {
          ASSERT_EQ(first[j], gmp_first_index(primes[j], k0, n)) << "p " << primes[j];
          ASSERT_TRUE(divides(primes[j], k0, first[j], n)) << "p " << primes[j];
        }
      }
    }
  }
}

// A group of 1 to 32 primes, all different, sets up exactly its own: the
// indices are GMP's and the word past the last one keeps its sentinel.
TEST(DeepSetup, PartlyFilledGroupsWriteOnlyTheirOwnIndices) {
  const std::vector<std::uint64_t> primes = deep_primes_of_every_size(7);
  ASSERT_GE(primes.size(), 33u);
  const std::uint64_t sentinel = 0x5A5A5A5A5A5A5A5A;
  const std::uint64_t k0 = (std::uint64_t{1} << 40) + 1;
  const std::uint32_t n = 640;
  for (const rendering& r : renderings_here()) {
    for (std::size_t count = 1; count <= r.group; ++count) {
      SCOPED_TRACE(std::string(r.name) + ", count " + std::to_string(count));
      // From the end of the list, so that the largest primes fill a group.
      const std::uint64_t* p = &primes[primes.size() - count];
      std::vector<std::uint64_t> first(count + 1, sentinel);
      r.setup(first.data(), p, count, k0, n);
      for (std::size_t j = 0; j < count; ++j) {
        ASSERT_EQ(first[j], gmp_first_index(p[j], k0, n)) << "p " << p[j];
      }
      EXPECT_EQ(first[count], sentinel);
    }
  }
}

}  // namespace
}  // namespace sorvek
