// The CPU features that choose the arithmetic paths, against the compiler
// runtime's own check, which also asks the operating system about the
// vector state.
#include "arith/cpu_features.hpp"

#include <gtest/gtest.h>

namespace sorvek {
namespace {

#if defined(__x86_64__)

TEST(CpuFeatures, AgreeWithTheCompilerRuntime) {
  __builtin_cpu_init();
  struct row {
    const char* what;
    cpu_feature feature;
    bool compiler_says;
  };
  const row rows[] = {
#if !defined(__clang__)  // clang's runtime check knows no "adx"
      {"BMI2 and ADX", feature_mulx_adx,
       __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("adx")},
#endif
      {"AVX2 and FMA", feature_avx2_fma,
       __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")},
      {"AVX-512 F, VL and IFMA", feature_avx512_ifma,
       __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512ifma")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ((cpu_features() & r.feature) != 0, r.compiler_says);
  }
  EXPECT_EQ(cpu_has_mulx_adx(), (cpu_features() & feature_mulx_adx) != 0);
  EXPECT_EQ(cpu_has_avx2_fma(), (cpu_features() & feature_avx2_fma) != 0);
  EXPECT_EQ(cpu_has_avx512_ifma(), (cpu_features() & feature_avx512_ifma) != 0);
}

#else

TEST(CpuFeatures, NoneOffX86) { EXPECT_EQ(cpu_features(), 0u); }

#endif

}  // namespace
}  // namespace sorvek
