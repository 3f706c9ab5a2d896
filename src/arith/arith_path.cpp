// Lookups in the table of arithmetic paths.
#include "arith/arith_path.hpp"

namespace sorvek {

const arith_path* find_arith_path(std::string_view name) {
  for (const arith_path& p : arith_paths) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

const arith_path& fastest_arith_path(cpu_feature_set have) {
  // The table runs slowest first, so the last match wins. With only feature_avx2_fma, mulx-adx is
  // passed over and avx2-fma returned.
  const arith_path* fastest = &portable_path;
  for (const arith_path& p : arith_paths) {
    if (path_runs_on(p, have)) fastest = &p;
  }
  return *fastest;
}

std::vector<const arith_path*> arith_paths_of_this_cpu() {
  std::vector<const arith_path*> paths;
  for (const arith_path& p : arith_paths) {
    // Pointers into the table itself, as path_index needs.
    if (path_runs_here(p)) paths.push_back(&p);
  }
  return paths;
}

}  // namespace sorvek
