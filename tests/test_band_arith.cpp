// The band arithmetic of 2 to 32 limbs (src/arith/band) against GMP, every
// band: which band holds k*2^n+1 and its limbs, against N's size and limbs
// in mpz; Montgomery products and squares against x*y*2^(-64L) mod N in mpz,
// with every aliasing pattern and sentinels beside the output; the forms in
// and out; the Fermat test against mpz_powm, for primes found with
// mpz_probab_prime_p and for composites.
//
// The moduli of each band and shape sit at the shape's first and last n
// (in band 2's two-limb shape, n = 1 and 63, where the general reduction
// runs), with k at both ends of its range: N just above 2^(64L-64) and just
// below 2^(64L), k = 1 and k = 2^64-1. The operands include 0, 1, N-1, N-2,
// R mod N, all-ones limbs and R-1 (above N; the other operand then below).
// At 11 limbs the band arithmetic must give the limbs of the 704-bit
// mont_mul, mont_sqr and prp_test.
//
// Every kernel runs these cases: the portable rows, and on x86-64 the
// mulx/adx rows of every band where the CPU has BMI2 and ADX. The kernels
// are reached through a table of function pointers, one entry per band and
// kernel, so that the test bodies are compiled once and not per band.
#include "arith/band/band.hpp"
#include "arith/band/fermat_test.hpp"
#include "arith/band/modulus.hpp"
#include "arith/band/mont_form.hpp"
#include "arith/band/mont_mul.hpp"
#include "arith/band/mont_mul_adx.hpp"
#include "arith/band/mont_pow.hpp"
#include "arith/band/residue.hpp"

#include "arith/modulus.hpp"
#include "arith/scalar/mont_mul.hpp"
#include "arith/scalar/mont_sqr.hpp"
#include "candidate/base_powers.hpp"
#include "candidate/prp_test.hpp"
#include "mont_cases.hpp"
#include "mpz_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sorvek {
namespace {

// The 704-bit types, constants and shapes are band 11's.
static_assert(std::is_same_v<band::residue<residue_limbs>, residue704>);
static_assert(std::is_same_v<band::double_residue<residue_limbs>, mont_numerator>);
static_assert(band::plain_one<residue_limbs> == plain_one);
static_assert(band::least_n(residue_limbs) == least_n &&
              band::greatest_n(residue_limbs) == greatest_n &&
              band::least_one_limb_n(residue_limbs) == least_one_limb_n);
static_assert(static_cast<int>(band::modulus_shape::two_limb) ==
                  static_cast<int>(modulus_shape::two_limb) &&
              static_cast<int>(band::modulus_shape::one_limb) ==
                  static_cast<int>(modulus_shape::one_limb));

constexpr std::uint64_t seed = 0x736f72766b626e64;  // fixed so a failure can be replayed

using test_support::all_ones;
using test_support::hex;
using test_support::mpz_value;
using test_support::sentinel;
using test_support::set_candidate;
using test_support::set_limbs;

using limbs = std::vector<mp_limb_t>;
using band::modulus_shape;

constexpr modulus_shape both_shapes[] = {modulus_shape::two_limb, modulus_shape::one_limb};
const char* shape_name(modulus_shape s) {
  return s == modulus_shape::two_limb ? "two_limb" : "one_limb";
}

enum class aliasing { none, r_is_x, r_is_y, r_is_x_is_y };
constexpr aliasing every_aliasing[] = {aliasing::none, aliasing::r_is_x, aliasing::r_is_y,
                                       aliasing::r_is_x_is_y};

// One band's kernels over plain limb pointers. Each writes its result into
// a residue between two sentinel words and returns false when either changed.
struct band_kernels {
  int L;
  bool (*mul[2])(mp_limb_t* r, const mp_limb_t* x, const mp_limb_t* y, const mp_limb_t* N,
                 aliasing how);
  bool (*sqr[2])(mp_limb_t* r, const mp_limb_t* x, const mp_limb_t* N, bool in_place);
  // count squarings of x modulo Nx and of y modulo Ny as one pair of chains.
  bool (*sqr_pair[2])(mp_limb_t* x, mp_limb_t* y, std::uint32_t count, const mp_limb_t* Nx,
                      const mp_limb_t* Ny);
  // r = x^e modulo Nx and s = y^f modulo Ny, the two powers side by side.
  bool (*pow_pair[2])(mp_limb_t* r, mp_limb_t* s, const mp_limb_t* x, const mp_limb_t* y,
                      std::uint64_t e, std::uint64_t f, const mp_limb_t* Nx,
                      const mp_limb_t* Ny);
  void (*from_mont[2])(mp_limb_t* r, const mp_limb_t* N);
  void (*to_mont)(mp_limb_t* r, const mp_limb_t* v, const mp_limb_t* N);
  void (*make_modulus)(mp_limb_t* N, std::uint64_t k, std::uint32_t n);
  bool (*fermat_test[2])(std::uint64_t k, std::uint32_t n);
  void (*fermat_residue[2])(mp_limb_t* r, std::uint64_t k, std::uint32_t n);
};

template <int L>
struct guarded {
  mp_limb_t before = sentinel;
  band::residue<L> r{};
  mp_limb_t after = sentinel;
  bool intact() const { return before == sentinel && after == sentinel; }
};

template <int L>
band::residue<L> residue_from(const mp_limb_t* p) {
  band::residue<L> v;
  std::copy_n(p, L, v.begin());
  return v;
}

template <int L, modulus_shape shape, mont_kernel kernel>
bool mul_of(mp_limb_t* r, const mp_limb_t* x, const mp_limb_t* y, const mp_limb_t* N,
            aliasing how) {
  const band::residue<L> m = residue_from<L>(N);
  guarded<L> g;
  switch (how) {
    case aliasing::none:
      band::mont_mul_with<L, shape, kernel>(g.r, residue_from<L>(x), residue_from<L>(y), m);
      break;
    case aliasing::r_is_x:
      g.r = residue_from<L>(x);
      band::mont_mul_with<L, shape, kernel>(g.r, g.r, residue_from<L>(y), m);
      break;
    case aliasing::r_is_y:
      g.r = residue_from<L>(y);
      band::mont_mul_with<L, shape, kernel>(g.r, residue_from<L>(x), g.r, m);
      break;
    case aliasing::r_is_x_is_y:  // x*x, y unused
      g.r = residue_from<L>(x);
      band::mont_mul_with<L, shape, kernel>(g.r, g.r, g.r, m);
      break;
  }
  std::copy(g.r.begin(), g.r.end(), r);
  return g.intact();
}

template <int L, modulus_shape shape, mont_kernel kernel>
bool sqr_of(mp_limb_t* r, const mp_limb_t* x, const mp_limb_t* N, bool in_place) {
  const band::residue<L> m = residue_from<L>(N);
  guarded<L> g;
  if (in_place) {
    g.r = residue_from<L>(x);
    band::mont_sqr_with<L, shape, kernel>(g.r, g.r, m);
  } else {
    band::mont_sqr_with<L, shape, kernel>(g.r, residue_from<L>(x), m);
  }
  std::copy(g.r.begin(), g.r.end(), r);
  return g.intact();
}

template <int L, modulus_shape shape, mont_kernel kernel>
bool sqr_pair_of(mp_limb_t* x, mp_limb_t* y, std::uint32_t count, const mp_limb_t* Nx,
                 const mp_limb_t* Ny) {
  guarded<L> gx, gy;
  gx.r = residue_from<L>(x);
  gy.r = residue_from<L>(y);
  band::mont_sqr_pair_repeatedly<L, shape, kernel>(gx.r, gy.r, count, residue_from<L>(Nx),
                                                   residue_from<L>(Ny));
  std::copy(gx.r.begin(), gx.r.end(), x);
  std::copy(gy.r.begin(), gy.r.end(), y);
  return gx.intact() && gy.intact();
}

template <int L, modulus_shape shape, mont_kernel kernel>
bool pow_pair_of(mp_limb_t* r, mp_limb_t* s, const mp_limb_t* x, const mp_limb_t* y,
                 std::uint64_t e, std::uint64_t f, const mp_limb_t* Nx, const mp_limb_t* Ny) {
  guarded<L> gr, gs;
  band::mont_pow_odd_pair<L, shape, kernel>(gr.r, gs.r, residue_from<L>(x), residue_from<L>(y),
                                            e, f, residue_from<L>(Nx), residue_from<L>(Ny));
  std::copy(gr.r.begin(), gr.r.end(), r);
  std::copy(gs.r.begin(), gs.r.end(), s);
  return gr.intact() && gs.intact();
}

template <int L, modulus_shape shape, mont_kernel kernel>
void from_mont_of(mp_limb_t* r, const mp_limb_t* N) {
  band::residue<L> v = residue_from<L>(r);
  band::from_mont<L, shape, kernel>(v, residue_from<L>(N));
  std::copy(v.begin(), v.end(), r);
}

template <int L>
void to_mont_of(mp_limb_t* r, const mp_limb_t* v, const mp_limb_t* N) {
  band::residue<L> out;
  band::to_mont<L>(out, residue_from<L>(v), residue_from<L>(N));
  std::copy(out.begin(), out.end(), r);
}

template <int L>
void make_modulus_of(mp_limb_t* N, std::uint64_t k, std::uint32_t n) {
  const band::residue<L> m = band::make_modulus<L>(k, n);
  std::copy(m.begin(), m.end(), N);
}

template <int L, modulus_shape shape, mont_kernel kernel>
void fermat_residue_of(mp_limb_t* r, std::uint64_t k, std::uint32_t n) {
  band::residue<L> v;
  band::fermat_residue<L, shape, kernel>(v, k, n);
  std::copy(v.begin(), v.end(), r);
}

template <int L, mont_kernel kernel>
constexpr band_kernels kernels_of() {
  using enum modulus_shape;
  return {L,
          {mul_of<L, two_limb, kernel>, mul_of<L, one_limb, kernel>},
          {sqr_of<L, two_limb, kernel>, sqr_of<L, one_limb, kernel>},
          {sqr_pair_of<L, two_limb, kernel>, sqr_pair_of<L, one_limb, kernel>},
          {pow_pair_of<L, two_limb, kernel>, pow_pair_of<L, one_limb, kernel>},
          {from_mont_of<L, two_limb, kernel>, from_mont_of<L, one_limb, kernel>},
          to_mont_of<L>,
          make_modulus_of<L>,
          {band::fermat_test<L, two_limb, kernel>, band::fermat_test<L, one_limb, kernel>},
          {fermat_residue_of<L, two_limb, kernel>, fermat_residue_of<L, one_limb, kernel>}};
}

constexpr int band_count = band::greatest_limbs - band::least_limbs + 1;

template <mont_kernel kernel, int... i>
constexpr auto kernel_table(std::integer_sequence<int, i...>) {
  return std::array<band_kernels, sizeof...(i)>{kernels_of<band::least_limbs + i, kernel>()...};
}

// The kernels built for this target, each with its name for the test names.
struct kernel_entry {
  const char* name;
  mont_kernel kernel;
  std::array<band_kernels, band_count> bands;
};
constexpr kernel_entry kernel_entries[] = {
    {"portable", mont_kernel::portable,
     kernel_table<mont_kernel::portable>(std::make_integer_sequence<int, band_count>{})},
#if defined(__x86_64__)
    {"mulx_adx", mont_kernel::mulx_adx,
     kernel_table<mont_kernel::mulx_adx>(std::make_integer_sequence<int, band_count>{})},
#endif
};

// A band and the index of its kernel in kernel_entries.
struct band_param {
  int L;
  int kernel;
};

// The band of v by its size alone: L with 2^(64L-64) < v < 2^(64L), or 0.
int band_by_size(const mpz_t v) {
  for (int L = band::least_limbs; L <= band::greatest_limbs; ++L) {
    mpz_value low, high;
    mpz_setbit(low.v, 64 * (L - 1));
    mpz_setbit(high.v, 64 * L);
    if (mpz_cmp(v, low.v) > 0 && mpz_cmp(v, high.v) < 0) return L;
  }
  return 0;
}

// The L limbs of v < 2^(64L).
limbs limbs_of(const mpz_t v, int L) {
  limbs r(L, 0);
  EXPECT_LE(mpz_sizeinbase(v, 2), static_cast<std::size_t>(64 * L));
  std::size_t count = 0;
  if (mpz_sizeinbase(v, 2) <= static_cast<std::size_t>(64 * L)) {
    mpz_export(r.data(), &count, -1, sizeof(mp_limb_t), 0, 0, v);
  }
  return r;
}

std::string hex(const limbs& v) { return hex(v.data(), static_cast<int>(v.size())); }

// The GMP side of every comparison, for one modulus of band L.
class band_reference {
 public:
  band_reference(const limbs& N, int L) : L_(L) {
    set_limbs(n_.v, N.data(), L);
    mpz_setbit(r_.v, 64 * L);
    EXPECT_NE(mpz_invert(r_inverse_.v, r_.v, n_.v), 0);
  }

  // x*y*R^-1 mod N.
  limbs mul(const limbs& x, const limbs& y) const {
    mpz_value a, b;
    set_limbs(a.v, x.data(), L_);
    set_limbs(b.v, y.data(), L_);
    mpz_mul(a.v, a.v, b.v);
    mpz_mul(a.v, a.v, r_inverse_.v);
    mpz_mod(a.v, a.v, n_.v);
    return limbs_of(a.v, L_);
  }

  // The Montgomery power x^e*R^(1-e) mod N, e >= 1.
  limbs pow(const limbs& x, std::uint64_t e) const {
    mpz_value a, scale;
    set_limbs(a.v, x.data(), L_);
    mpz_powm_ui(a.v, a.v, e, n_.v);
    mpz_powm_ui(scale.v, r_inverse_.v, e - 1, n_.v);
    mpz_mul(a.v, a.v, scale.v);
    mpz_mod(a.v, a.v, n_.v);
    return limbs_of(a.v, L_);
  }

  // v*R mod N and v mod N.
  limbs to_mont(const limbs& v) const {
    mpz_value a;
    set_limbs(a.v, v.data(), L_);
    mpz_mul(a.v, a.v, r_.v);
    mpz_mod(a.v, a.v, n_.v);
    return limbs_of(a.v, L_);
  }
  limbs reduce(const limbs& v) const {
    mpz_value a;
    set_limbs(a.v, v.data(), L_);
    mpz_mod(a.v, a.v, n_.v);
    return limbs_of(a.v, L_);
  }

  limbs minus(mp_limb_t d) const {
    mpz_value a;
    mpz_sub_ui(a.v, n_.v, d);
    return limbs_of(a.v, L_);
  }

 private:
  int L_;
  mpz_value n_, r_, r_inverse_;
};

struct modulus_case {
  std::uint64_t k;
  std::uint32_t n;
};

std::string describe(const modulus_case& m, const limbs& N) {
  return "k = " + std::to_string(m.k) + ", n = " + std::to_string(m.n) + ", N = " + hex(N);
}

std::uint32_t first_n_of(int L, modulus_shape s) {
  return s == modulus_shape::two_limb ? band::least_n(L) : band::least_one_limb_n(L);
}
std::uint32_t last_n_of(int L, modulus_shape s) {
  return s == modulus_shape::two_limb ? band::least_one_limb_n(L) - 1 : band::greatest_n(L);
}

// An odd k of band L at n, its bit length drawn first so that short and
// full-width k are equally likely.
std::uint64_t random_k(std::mt19937_64& gen, int L, std::uint32_t n) {
  const int min_bits = std::bit_width(band::least_k(L, n));
  const int max_bits = std::bit_width(band::greatest_k(L, n));
  const int bits = std::uniform_int_distribution<int>(min_bits, max_bits)(gen);
  const std::uint64_t mask = bits == 64 ? all_ones : (std::uint64_t{1} << bits) - 1;
  return (gen() & mask) | (std::uint64_t{1} << (bits - 1)) | 1;
}

// The first and last n of the shape, each with k at both ends of its range
// and beside them, then random_count moduli of the shape.
std::vector<modulus_case> moduli_of(int L, modulus_shape s, std::mt19937_64& gen,
                                    int random_count) {
  std::vector<modulus_case> moduli;
  for (const std::uint32_t n : {first_n_of(L, s), last_n_of(L, s)}) {
    const std::uint64_t lo = band::least_k(L, n);
    const std::uint64_t hi = band::greatest_k(L, n);
    for (const std::uint64_t k : {lo, lo + 2, hi - 2, hi}) {
      if (k >= lo && k <= hi) moduli.push_back({k, n});
    }
  }
  std::uniform_int_distribution<std::uint32_t> pick_n(first_n_of(L, s), last_n_of(L, s));
  for (int i = 0; i < random_count; ++i) {
    const std::uint32_t n = pick_n(gen);
    moduli.push_back({random_k(gen, L, n), n});
  }
  return moduli;
}

struct operand {
  std::string what;
  limbs v;
};

// Operands below N: the edge values and some patterned and random ones.
std::vector<operand> operands_below(const limbs& N, const band_reference& ref,
                                    std::mt19937_64& gen) {
  const int L = static_cast<int>(N.size());
  limbs zero(L, 0), one(L, 0), two(L, 0);
  one[0] = 1;
  two[0] = 2;
  limbs low_ones(L, all_ones);  // 2^(64L-64)-1
  low_ones[L - 1] = 0;
  limbs high_ones(L, all_ones);  // N[L-1]*2^(64L-64)-1
  high_ones[L - 1] = N[L - 1] - 1;
  std::vector<operand> ops = {
      {"0", zero},           {"1", one},            {"2", two},
      {"N-1", ref.minus(1)}, {"N-2", ref.minus(2)}, {"R mod N", ref.to_mont(one)},
      {"2^(64L-64)-1", low_ones}, {"N[L-1]*2^(64L-64)-1", high_ones},
  };
  for (int i = 0; i < 3; ++i) {
    limbs v(L);
    for (int j = 0; j < L - 1; ++j) {
      const int pick = static_cast<int>(gen() % 3);
      v[j] = pick == 0 ? 0 : pick == 1 ? all_ones : gen();
    }
    v[L - 1] = gen() % N[L - 1];  // below N[L-1], so v < N whatever the rest holds
    ops.push_back({"patterned", v});
  }
  for (int i = 0; i < 3; ++i) {
    limbs v(L);
    for (mp_limb_t& w : v) w = gen();
    ops.push_back({"uniform", ref.reduce(v)});
  }
  return ops;
}

class band_arith : public testing::TestWithParam<band_param> {
 protected:
  void SetUp() override {
    if (entry().kernel == mont_kernel::mulx_adx && !cpu_has_mulx_adx()) {
      GTEST_SKIP() << "this CPU lacks BMI2 or ADX";
    }
  }
  const kernel_entry& entry() const { return kernel_entries[GetParam().kernel]; }
  const band_kernels& kernels() const { return entry().bands[L() - band::least_limbs]; }
  int L() const { return GetParam().L; }
  limbs limbs_of_one() const {
    limbs one(L(), 0);
    one[0] = 1;
    return one;
  }

  limbs modulus(std::uint64_t k, std::uint32_t n) const {
    limbs N(L());
    kernels().make_modulus(N.data(), k, n);
    return N;
  }

  // The kernels to run on moduli of shape s: its own, and for a one-limb N
  // in bands of 3 limbs and more, the two-limb kernel too, which must be
  // right where limb L-2 of N is 0.
  std::vector<modulus_shape> kernel_shapes_for(modulus_shape s) const {
    if (s == modulus_shape::one_limb && L() >= 3) return {modulus_shape::one_limb,
                                                            modulus_shape::two_limb};
    return {s};
  }

  // f(Nx, Ny, ref_x, ref_y, xs, ys) for pairs of moduli of shape s, each
  // with its reference and its operands: x's modulus and the next one's at
  // even i, x's twice at odd i, so that a kernel that runs two chains and
  // mixes them up fails, and one that runs both on one N is seen to. Stops
  // at the first fatal failure.
  template <class F>
  void for_each_modulus_pair(modulus_shape s, int count, F&& f) {
    const std::vector<modulus_case> moduli = moduli_of(L(), s, gen_, count);
    for (std::size_t i = 0; i < moduli.size() && !HasFatalFailure(); ++i) {
      const modulus_case& mx = moduli[i];
      const modulus_case& my = moduli[(i + 1) % moduli.size()];
      const limbs Nx = modulus(mx.k, mx.n);
      const limbs Ny = i % 2 == 0 ? modulus(my.k, my.n) : Nx;
      SCOPED_TRACE(describe(mx, Nx) + "; y modulo " + hex(Ny));
      const band_reference ref_x(Nx, L()), ref_y(Ny, L());
      const std::vector<operand> xs = operands_below(Nx, ref_x, gen_);
      const std::vector<operand> ys = operands_below(Ny, ref_y, gen_);
      f(Nx, Ny, ref_x, ref_y, xs, ys);
    }
  }

  std::mt19937_64 gen_{seed + static_cast<std::uint64_t>(GetParam().L)};
  const std::string trace_ =
      (testing::Message() << "seed 0x" << std::hex << seed << " + L").GetString();
};

// Where the modulus sits does not depend on the kernel: the portable
// entries alone.
using band_layout = band_arith;

TEST_P(band_layout, band_and_limbs_of_a_modulus_agree_with_its_size) {
  SCOPED_TRACE(trace_);
  std::vector<modulus_case> cases;
  for (const modulus_shape s : both_shapes) {
    for (const modulus_case& m : moduli_of(L(), s, gen_, 20)) cases.push_back(m);
  }
  for (const modulus_case& m : cases) {
    mpz_value N;
    set_candidate(N.v, m.k, m.n);
    SCOPED_TRACE("k = " + std::to_string(m.k) + ", n = " + std::to_string(m.n));
    ASSERT_EQ(band::band_of(m.k, m.n), band_by_size(N.v));
    ASSERT_EQ(band::band_of(m.k, m.n), L());
    const limbs want = limbs_of(N.v, L());
    ASSERT_EQ(hex(modulus(m.k, m.n)), hex(want));
    // The shape says whether k*2^n = N-1 leaves limb L-2 empty.
    const bool limb_below_top_empty = L() == 2 ? want[0] == 1 : want[L() - 2] == 0;
    EXPECT_EQ(band::shape_for(L(), m.n) == modulus_shape::one_limb, limb_below_top_empty);
    for (int j = 1; j < L() - 2; ++j) ASSERT_EQ(want[j], 0u) << "limb " << j;
    EXPECT_EQ(band::reduces_by_k(L(), band::shape_for(L(), m.n)), want[0] == 1);
  }
  // k beside either end of its range lies in the next band down or up.
  for (const modulus_shape s : both_shapes) {
    for (const std::uint32_t n : {first_n_of(L(), s), last_n_of(L(), s)}) {
      const std::uint64_t lo = band::least_k(L(), n);
      const std::uint64_t hi = band::greatest_k(L(), n);
      std::vector<std::uint64_t> outside;
      if (lo >= 3) outside.push_back(lo - 2);
      if (hi != all_ones) outside.push_back(hi + 2);
      for (const std::uint64_t k : outside) {
        mpz_value N;
        set_candidate(N.v, k, n);
        EXPECT_EQ(band::band_of(k, n), band_by_size(N.v)) << "k = " << k << ", n = " << n;
        EXPECT_NE(band::band_of(k, n), L()) << "k = " << k << ", n = " << n;
      }
    }
  }
}

// The ends of the whole range, 2^64 < N < 2^2048, where band_of must give
// 0 outside: n = 0, N at 2^64 and one band below or above, k = 0.
TEST(band_of, the_limits_of_all_bands_agree_with_the_size_of_n) {
  const modulus_case cases[] = {
      {1, 0},        {all_ones, 0}, {1, 63},          {1, 64},          {all_ones, 1},
      {3, 63},       {1, 2047},     {3, 2047},        {all_ones, 1984}, {all_ones, 1985},
      {1, 2048},     {1, 1984},     {all_ones, 2047}, {0, 100},
  };
  for (const modulus_case& m : cases) {
    mpz_value N;
    set_candidate(N.v, m.k, m.n);
    EXPECT_EQ(band::band_of(m.k, m.n), band_by_size(N.v)) << "k = " << m.k << ", n = " << m.n;
  }
  // Far above 2^2048, where the bit count must not wrap.
  EXPECT_EQ(band::band_of(all_ones, ~std::uint32_t{0}), 0);
}

TEST_P(band_arith, products_and_squares_match_mpz) {
  SCOPED_TRACE(trace_);
  for (const modulus_shape s : both_shapes) {
    for (const modulus_case& m : moduli_of(L(), s, gen_, 6)) {
      const limbs N = modulus(m.k, m.n);
      SCOPED_TRACE(describe(m, N));
      const band_reference ref(N, L());
      const std::vector<operand> ops = operands_below(N, ref, gen_);
      const limbs r_minus_1(L(), all_ones);
      for (const modulus_shape ks : kernel_shapes_for(s)) {
        SCOPED_TRACE(std::string("kernel ") + shape_name(ks));
        const int si = static_cast<int>(ks);
        limbs got(L());
        for (const operand& x : ops) {
          SCOPED_TRACE("x = " + x.what + " " + hex(x.v));
          for (const operand& y : ops) {
            ASSERT_TRUE(kernels().mul[si](got.data(), x.v.data(), y.v.data(), N.data(),
                                          aliasing::none));
            ASSERT_EQ(hex(got), hex(ref.mul(x.v, y.v))) << "y = " << y.what << " " << hex(y.v);
          }
          // One operand at R-1, above N: still fully reduced.
          ASSERT_TRUE(kernels().mul[si](got.data(), r_minus_1.data(), x.v.data(), N.data(),
                                        aliasing::none));
          ASSERT_EQ(hex(got), hex(ref.mul(r_minus_1, x.v))) << "(R-1)*x";
          ASSERT_TRUE(kernels().mul[si](got.data(), x.v.data(), r_minus_1.data(), N.data(),
                                        aliasing::none));
          ASSERT_EQ(hex(got), hex(ref.mul(x.v, r_minus_1))) << "x*(R-1)";
          ASSERT_TRUE(kernels().sqr[si](got.data(), x.v.data(), N.data(), false));
          ASSERT_EQ(hex(got), hex(ref.mul(x.v, x.v))) << "x^2";
        }
      }
    }
  }
}

TEST_P(band_arith, aliased_outputs_give_the_separate_result) {
  SCOPED_TRACE(trace_);
  for (const modulus_shape s : both_shapes) {
    for (const modulus_case& m : moduli_of(L(), s, gen_, 2)) {
      const limbs N = modulus(m.k, m.n);
      SCOPED_TRACE(describe(m, N));
      const band_reference ref(N, L());
      const std::vector<operand> ops = operands_below(N, ref, gen_);
      const int si = static_cast<int>(s);
      for (int pair = 0; pair < 10; ++pair) {
        const operand& x = ops[gen_() % ops.size()];
        const operand& y = ops[gen_() % ops.size()];
        SCOPED_TRACE("x = " + x.what + " " + hex(x.v) + ", y = " + y.what + " " + hex(y.v));
        limbs got(L());
        for (const aliasing how : every_aliasing) {
          const limbs& want_y = how == aliasing::r_is_x_is_y ? x.v : y.v;
          ASSERT_TRUE(kernels().mul[si](got.data(), x.v.data(), y.v.data(), N.data(), how))
              << "a word beside the output changed, aliasing " << static_cast<int>(how);
          ASSERT_EQ(hex(got), hex(ref.mul(x.v, want_y))) << "aliasing " << static_cast<int>(how);
        }
        ASSERT_TRUE(kernels().sqr[si](got.data(), x.v.data(), N.data(), true));
        ASSERT_EQ(hex(got), hex(ref.mul(x.v, x.v))) << "squared in place";
      }
    }
  }
}

// Two chains squared as a pair, each against its own moduli's products in
// mpz: a pair of different moduli (where a kernel that mixed up the two
// would fail) and of the same one, every count from 0 to a few, operands
// from the edge values.
TEST_P(band_arith, pairs_of_square_chains_match_mpz) {
  SCOPED_TRACE(trace_);
  for (const modulus_shape s : both_shapes) {
    for_each_modulus_pair(s, 4, [&](const limbs& Nx, const limbs& Ny, const band_reference& ref_x,
                                    const band_reference& ref_y, const std::vector<operand>& xs,
                                    const std::vector<operand>& ys) {
      for (std::size_t j = 0; j < xs.size(); ++j) {
        const operand& x0 = xs[j];
        const operand& y0 = ys[ys.size() - 1 - j];
        SCOPED_TRACE("x = " + x0.what + ", y = " + y0.what);
        for (const std::uint32_t count : {0u, 1u, 2u, 5u}) {
          limbs want_x = x0.v, want_y = y0.v;
          for (std::uint32_t c = 0; c < count; ++c) {
            want_x = ref_x.mul(want_x, want_x);
            want_y = ref_y.mul(want_y, want_y);
          }
          limbs x = x0.v, y = y0.v;
          ASSERT_TRUE(kernels().sqr_pair[static_cast<int>(s)](x.data(), y.data(), count,
                                                              Nx.data(), Ny.data()))
              << "a word beside a chain changed";
          ASSERT_EQ(hex(x), hex(want_x)) << count << " squarings, chain x";
          ASSERT_EQ(hex(y), hex(want_y)) << count << " squarings, chain y";
        }
      }
    });
  }
}

// Two powers side by side, each against its own modulus's power in mpz:
// exponents of equal and of unequal lengths, so that either power runs out
// of squarings, or of steps, first; e = 1, whose plan has no step; zero
// runs longer than a window; moduli different and the same.
TEST_P(band_arith, powers_side_by_side_match_mpz) {
  SCOPED_TRACE(trace_);
  struct exponent_pair {
    std::uint64_t e, f;
  };
  const exponent_pair pairs[] = {
      {1, 1},
      {1, all_ones},
      {all_ones, 3},
      {3, 5},
      {7, (std::uint64_t{1} << 31) + 1},
      {(std::uint64_t{1} << 40) + 0x15, 0x5555555555555555},
      {0x40000001, 0x7fffffff},
      {gen_() | 1, (gen_() >> 30) | 1},
  };
  for (const modulus_shape s : both_shapes) {
    for_each_modulus_pair(s, 2, [&](const limbs& Nx, const limbs& Ny, const band_reference& ref_x,
                                    const band_reference& ref_y, const std::vector<operand>& xs,
                                    const std::vector<operand>& ys) {
      // R mod N, the power of 1, and a uniform value of each.
      for (const auto& [x, y] : {std::pair{xs[5], ys.back()}, std::pair{xs.back(), ys[5]}}) {
        SCOPED_TRACE("x = " + x.what + ", y = " + y.what);
        for (const exponent_pair& p : pairs) {
          limbs r(L()), t(L());
          ASSERT_TRUE(kernels().pow_pair[static_cast<int>(s)](r.data(), t.data(), x.v.data(),
                                                              y.v.data(), p.e, p.f, Nx.data(),
                                                              Ny.data()))
              << "a word beside a power changed";
          ASSERT_EQ(hex(r), hex(ref_x.pow(x.v, p.e))) << "x^" << p.e;
          ASSERT_EQ(hex(t), hex(ref_y.pow(y.v, p.f))) << "y^" << p.f;
        }
      }
    });
  }
}

TEST_P(band_arith, forms_in_and_out_match_mpz) {
  SCOPED_TRACE(trace_);
  for (const modulus_shape s : both_shapes) {
    for (const modulus_case& m : moduli_of(L(), s, gen_, 4)) {
      const limbs N = modulus(m.k, m.n);
      SCOPED_TRACE(describe(m, N));
      const band_reference ref(N, L());
      std::vector<operand> ops = operands_below(N, ref, gen_);
      ops.push_back({"R-1", limbs(L(), all_ones)});
      ops.push_back({"N", ref.minus(0)});
      for (const operand& v : ops) {
        SCOPED_TRACE("v = " + v.what + " " + hex(v.v));
        limbs form(L());
        kernels().to_mont(form.data(), v.v.data(), N.data());
        ASSERT_EQ(hex(form), hex(ref.to_mont(v.v)));
        kernels().from_mont[static_cast<int>(s)](form.data(), N.data());
        ASSERT_EQ(hex(form), hex(ref.reduce(v.v))) << "from_mont(to_mont(v)) = v mod N";
        // Out of the form straight from any v < R: v*R^-1 mod N.
        limbs plain = v.v;
        kernels().from_mont[static_cast<int>(s)](plain.data(), N.data());
        limbs one(L(), 0);
        one[0] = 1;
        ASSERT_EQ(hex(plain), hex(ref.mul(one, v.v))) << "v*R^-1";
      }
    }
  }
}

// 2^(N-1) mod N in L limbs, by mpz_powm.
limbs base2_fermat_by_mpz(std::uint64_t k, std::uint32_t n, int L) {
  mpz_value N, e, two, r;
  set_candidate(N.v, k, n);
  mpz_sub_ui(e.v, N.v, 1);
  mpz_set_ui(two.v, 2);
  mpz_powm(r.v, two.v, e.v, N.v);
  return limbs_of(r.v, L);
}

bool is_prime(std::uint64_t k, std::uint32_t n) {
  mpz_value N;
  set_candidate(N.v, k, n);
  return mpz_probab_prime_p(N.v, 25) != 0;
}

TEST_P(band_arith, fermat_residue_and_test_match_mpz_powm_for_primes_and_composites) {
  SCOPED_TRACE(trace_);
  struct fermat_case {
    std::uint64_t k;
    std::uint32_t n;
    const char* what;
  };
  struct prime_search {
    std::uint64_t k;
    std::uint32_t n;
    std::int64_t step;
    const char* what;
  };
  std::vector<fermat_case> cases;
  for (const modulus_shape s : both_shapes) {
    const std::uint32_t first = first_n_of(L(), s);
    const std::uint32_t last = last_n_of(L(), s);
    // Primes at the first n from either end of k's range, which is long
    // there, and the first prime from a random k at a random n, if any.
    const std::uint64_t lo = band::least_k(L(), first);
    const std::uint64_t hi = band::greatest_k(L(), first);
    const std::uint32_t middle = std::uniform_int_distribution<std::uint32_t>(first, last)(gen_);
    for (const prime_search& p : {prime_search{lo, first, 2, "least prime k at the first n"},
                                  prime_search{hi, first, -2, "greatest prime k at the first n"},
                                  prime_search{random_k(gen_, L(), middle), middle, 2,
                                               "prime k from a random k and n"}}) {
      const std::uint64_t end = p.step > 0 ? band::greatest_k(L(), p.n) : band::least_k(L(), p.n);
      std::uint64_t k = p.k;
      while (!is_prime(k, p.n) && k != end) k += p.step;
      if (is_prime(k, p.n)) cases.push_back({k, p.n, p.what});
    }
    // Composites and whatever else the ends hold, at the first and last n.
    for (const std::uint32_t n : {first, last}) {
      const std::uint64_t a = band::least_k(L(), n);
      const std::uint64_t b = band::greatest_k(L(), n);
      cases.push_back({a, n, "least k"});
      cases.push_back({b, n, "greatest k"});
      cases.push_back({random_k(gen_, L(), n), n, "random k"});
    }
  }
  int primes = 0;
  for (const fermat_case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": k = " + std::to_string(c.k) +
                 ", n = " + std::to_string(c.n));
    ASSERT_EQ(band::band_of(c.k, c.n), L());
    const limbs want = base2_fermat_by_mpz(c.k, c.n, L());
    const bool passes = want == limbs_of_one();
    const int si = static_cast<int>(band::shape_for(L(), c.n));
    EXPECT_EQ(kernels().fermat_test[si](c.k, c.n), passes);
    // The residue itself, which tells a wrong count of squarings from the
    // right one on composites, where the verdict alone cannot (2 is a
    // square modulo every prime N = 1 mod 8).
    limbs got(L());
    kernels().fermat_residue[si](got.data(), c.k, c.n);
    EXPECT_EQ(hex(got), hex(want));
    primes += passes;
  }
  EXPECT_GE(primes, 4) << "the table must reach passes of both shapes";
}

std::vector<band_param> every_band(bool every_kernel) {
  std::vector<band_param> params;
  const int kernels = every_kernel ? static_cast<int>(std::size(kernel_entries)) : 1;
  for (int kernel = 0; kernel < kernels; ++kernel) {
    for (int L = band::least_limbs; L <= band::greatest_limbs; ++L) params.push_back({L, kernel});
  }
  return params;
}

std::string band_param_name(const testing::TestParamInfo<band_param>& info) {
  return std::to_string(info.param.L) + "_limbs_" + kernel_entries[info.param.kernel].name;
}

INSTANTIATE_TEST_SUITE_P(bands, band_arith, testing::ValuesIn(every_band(true)), band_param_name);
INSTANTIATE_TEST_SUITE_P(bands, band_layout, testing::ValuesIn(every_band(false)),
                         band_param_name);

// At 11 limbs the band kernels and the 704-bit ones compute the same numbers
// from the same limbs.
TEST(band_arith_704, band_11_gives_the_limbs_of_the_704_bit_kernels) {
  std::mt19937_64 gen(seed);
  SCOPED_TRACE((testing::Message() << "seed 0x" << std::hex << seed).GetString());
  for (const sorvek::modulus_shape s : {sorvek::modulus_shape::two_limb,
                                        sorvek::modulus_shape::one_limb}) {
    for (const test_support::modulus_case& m : test_support::moduli_of_shape(s, gen, 30)) {
      const residue704 N = make_modulus(m.k, m.n);
      SCOPED_TRACE(test_support::describe(m, N));
      ASSERT_EQ(band::make_modulus<residue_limbs>(m.k, m.n), N);
      const test_support::mont_reference ref(N);
      const std::vector<test_support::operand> ops = test_support::operands_below(N, ref, gen);
      for (const test_support::operand& x : ops) {
        for (const test_support::operand& y : ops) {
          residue704 want, got;
          if (s == sorvek::modulus_shape::two_limb) {
            sorvek::mont_mul<sorvek::modulus_shape::two_limb>(want, x.v, y.v, N);
            band::mont_mul<residue_limbs, modulus_shape::two_limb>(got, x.v, y.v, N);
          } else {
            sorvek::mont_mul<sorvek::modulus_shape::one_limb>(want, x.v, y.v, N);
            band::mont_mul<residue_limbs, modulus_shape::one_limb>(got, x.v, y.v, N);
          }
          ASSERT_EQ(hex(got), hex(want)) << "x = " << x.what << ", y = " << y.what;
        }
        residue704 want, got;
        if (s == sorvek::modulus_shape::two_limb) {
          sorvek::mont_sqr<sorvek::modulus_shape::two_limb>(want, x.v, N);
          band::mont_sqr<residue_limbs, modulus_shape::two_limb>(got, x.v, N);
        } else {
          sorvek::mont_sqr<sorvek::modulus_shape::one_limb>(want, x.v, N);
          band::mont_sqr<residue_limbs, modulus_shape::one_limb>(got, x.v, N);
        }
        ASSERT_EQ(hex(got), hex(want)) << "x = " << x.what << " squared";
      }
    }
  }
}

TEST(band_arith_704, band_11_fermat_test_agrees_with_prp_test) {
  std::mt19937_64 gen(seed);
  SCOPED_TRACE((testing::Message() << "seed 0x" << std::hex << seed).GetString());
  int passes = 0;
  for (const std::uint32_t n : {least_n, greatest_two_limb_n, least_one_limb_n, 680u}) {
    std::vector<std::uint64_t> ks = {test_support::next_prime_k(test_support::least_k(n), n)};
    for (int i = 0; i < 6; ++i) ks.push_back(test_support::random_k(gen, n));
    for (const std::uint64_t k : ks) {
      SCOPED_TRACE("k = " + std::to_string(k) + ", n = " + std::to_string(n));
      base_powers powers;
      prepare_base_powers(powers, k, n);
      candidate_residues c;
      bool want;
      bool got;
      if (shape_for(n) == sorvek::modulus_shape::two_limb) {
        want = prp_test<sorvek::modulus_shape::two_limb>(c, powers, k, n);
        got = band::fermat_test<residue_limbs, modulus_shape::two_limb>(k, n);
      } else {
        want = prp_test<sorvek::modulus_shape::one_limb>(c, powers, k, n);
        got = band::fermat_test<residue_limbs, modulus_shape::one_limb>(k, n);
      }
      ASSERT_EQ(got, want);
      passes += got;
    }
  }
  EXPECT_GE(passes, 4);
}

}  // namespace
}  // namespace sorvek
