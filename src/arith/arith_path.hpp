// The arithmetic paths: every way this program can test candidates, slowest
// first, with what each needs of the CPU and operating system and which
// kernels it uses. The search, its self-check, the tests and the benchmarks
// all take their paths from this one table, and every path gives the same
// counts, result lines, order and factors.txt.
//
// A path is chosen once per run. Its kernels are template arguments of the
// code that uses them (path_kernels), so that no choice is made inside a
// multiplication.
#pragma once

#include "arith/batch/lane_engine.hpp"
#include "arith/cpu_features.hpp"
#include "arith/scalar/mont_mul.hpp"
#include "config.hpp"

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvek {

struct path_kernels {
  mont_kernel kernel;   // the scalar products and squarings
  batch_engine engine;  // the Fermat tests and the screen's chains
  int prp_lanes;        // sieve survivors whose Fermat tests run together
  int screen_primes;    // probable primes whose four screen chains run together
};

// What sets up the deep sieve's primes: four scalar chains, or eight
// primes to a zmm register with AVX-512 IFMA (deep_setup.hpp).
enum class deep_setup_kernel { scalar, avx512_ifma };

// The deep sieve of a path: its setup kernel and the costs its plan weighs
// (config.hpp), so that the bound follows the path that runs.
struct deep_sieve_use {
  deep_setup_kernel setup;
  deep_sieve_costs costs;
};

struct arith_path {
  const char* name;       // as SORVEK_PATH spells it
  cpu_feature_set needs;  // every group the CPU and operating system must run
  path_kernels use;
  deep_sieve_use deep;
};

// A batch path's scalar kernel is the fastest that every CPU with its
// vector group has: some AVX2 CPUs lack ADX, no AVX-512 IFMA CPU does (the
// row still asks for both). It only forms the screen's six products of a
// probable prime. The IFMA engine tests eight survivors at a time and
// screens two probable primes' eight chains together, one prime's four
// where a block holds no second.
inline constexpr arith_path arith_paths[] = {
    {"portable", 0, {mont_kernel::portable, batch_engine::none, 1, 1},
     {deep_setup_kernel::scalar, deep_costs_portable}},
#if defined(__x86_64__)
    {"mulx-adx", feature_mulx_adx, {mont_kernel::mulx_adx, batch_engine::none, 1, 1},
     {deep_setup_kernel::scalar, deep_costs_mulx_adx}},
    {"avx2-fma", feature_avx2_fma, {mont_kernel::portable, batch_engine::avx2_fma, 4, 1},
     {deep_setup_kernel::scalar, deep_costs_avx2_fma}},
    {"avx512-ifma", feature_avx512_ifma | feature_mulx_adx,
     {mont_kernel::mulx_adx, batch_engine::avx512_ifma, 8, 2},
     {deep_setup_kernel::avx512_ifma, deep_costs_avx512_ifma}},
#endif
};
inline constexpr std::size_t arith_path_count = std::size(arith_paths);

// The scalar kernel of the path whose engine is e, as its row gives it.
constexpr mont_kernel scalar_kernel_of(batch_engine e) {
  for (const arith_path& p : arith_paths) {
    if (p.use.engine == e) return p.use.kernel;
  }
  return mont_kernel::portable;
}

// The reference of the self-check, and the path every machine runs.
inline constexpr const arith_path& portable_path = arith_paths[0];

constexpr int max_over_paths(int path_kernels::*field) {
  int most = 0;
  for (const arith_path& p : arith_paths) most = p.use.*field > most ? p.use.*field : most;
  return most;
}
inline constexpr int max_prp_lanes = max_over_paths(&path_kernels::prp_lanes);
inline constexpr int max_screen_primes = max_over_paths(&path_kernels::screen_primes);

// Whether a CPU and operating system with the groups have run the path.
constexpr bool path_runs_on(const arith_path& path, cpu_feature_set have) {
  return (path.needs & ~have) == 0;
}
inline bool path_runs_here(const arith_path& path) { return path_runs_on(path, cpu_features()); }

// The entry named name, or nullptr.
const arith_path* find_arith_path(std::string_view name);

// The last entry of the table that have runs: the fastest.
const arith_path& fastest_arith_path(cpu_feature_set have = cpu_features());

// Every path this CPU and operating system run, slowest first.
std::vector<const arith_path*> arith_paths_of_this_cpu();

// Position of path in the table.
inline std::size_t path_index(const arith_path& path) {
  return static_cast<std::size_t>(&path - arith_paths);
}

// f.template operator()<use>() with the kernels of the table's entry for
// path, as compile-time values: the one place where a path met at run time
// becomes code instantiated for it. path must be an entry of arith_paths.
template <std::size_t i = 0, class F>
decltype(auto) with_path_kernels(const arith_path& path, F&& f) {
  if constexpr (i + 1 == arith_path_count) {
    return f.template operator()<arith_paths[i].use>();
  } else {
    if (path_index(path) == i) return f.template operator()<arith_paths[i].use>();
    return with_path_kernels<i + 1>(path, std::forward<F>(f));
  }
}

}  // namespace sorvek
