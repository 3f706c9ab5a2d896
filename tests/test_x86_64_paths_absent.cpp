// Off x86-64 the mulx/adx rows and the intrinsics of the AVX2/FMA and
// AVX-512 IFMA engines are not built (their emulated lanes still are, for
// the tests). What stands in their place: the path table holds
// the portable path alone, the x86-64 paths are unknown by name, and no way
// of choosing a path (the fastest for some CPU features, SORVEK_PATH, the
// self-check) ever gives another, even for a CPU claiming every feature.
#include "arith/arith_path.hpp"
#include "driver/path_choice.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifdef __x86_64__
#error "this test is built only off x86-64, in place of the x86-64 paths' tests"
#endif

namespace sorvek {
namespace {

constexpr const char* x86_64_paths[] = {"mulx-adx", "avx2-fma", "avx512-ifma"};
constexpr cpu_feature_set every_feature = feature_mulx_adx | feature_avx2_fma | feature_avx512_ifma;

TEST(x86_64_paths_absent, the_table_holds_the_portable_path_alone) {
  ASSERT_EQ(arith_path_count, 1u);
  EXPECT_EQ(std::string(arith_paths[0].name), "portable");
  EXPECT_EQ(&portable_path, &arith_paths[0]);
  EXPECT_EQ(portable_path.needs, 0u);
  EXPECT_EQ(portable_path.use.kernel, mont_kernel::portable);
  EXPECT_EQ(portable_path.use.engine, batch_engine::none);
  EXPECT_EQ(max_prp_lanes, 1);
  EXPECT_EQ(max_screen_primes, 1);
}

TEST(x86_64_paths_absent, this_cpu_reports_no_feature_and_runs_only_portable) {
  EXPECT_EQ(cpu_features(), 0u);
  const std::vector<const arith_path*> here = arith_paths_of_this_cpu();
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(here[0], &portable_path);
  EXPECT_EQ(&fastest_arith_path(), &portable_path);
}

TEST(x86_64_paths_absent, no_feature_set_makes_another_path_the_fastest) {
  for (cpu_feature_set have = 0; have <= every_feature; ++have) {
    SCOPED_TRACE(testing::Message() << "features 0x" << std::hex << have);
    EXPECT_EQ(&fastest_arith_path(have), &portable_path);
    const path_request unset = request_path(nullptr, have);
    EXPECT_EQ(unset.path, &portable_path);
    const path_request empty = request_path("", have);
    EXPECT_EQ(empty.path, &portable_path);
  }
}

TEST(x86_64_paths_absent, sorvek_path_naming_an_x86_64_path_is_refused) {
  for (const char* name : x86_64_paths) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_arith_path(name), nullptr);
    const path_request request = request_path(name, every_feature);
    EXPECT_EQ(request.path, nullptr);
    EXPECT_EQ(request.rejection, "sorvek: SORVEK_PATH=" + std::string(name) +
                                     " names no arithmetic path; the paths here are portable");
  }
  EXPECT_EQ(request_path("portable", every_feature).path, &portable_path);
}

// The self-check would compare a path with the portable one; with no other
// path there is nothing to compute, and nothing is printed.
std::vector<residue704> results_never_asked(const arith_path& path) {
  ADD_FAILURE() << "the self-check computed the results of " << path.name;
  return {};
}

TEST(x86_64_paths_absent, the_self_check_keeps_the_portable_path_without_computing) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(&checked_path(portable_path, err, results_never_asked), &portable_path);
  EXPECT_EQ(std::ftell(err), 0L) << "the self-check printed a line";
  std::fclose(err);
}

}  // namespace
}  // namespace sorvek
