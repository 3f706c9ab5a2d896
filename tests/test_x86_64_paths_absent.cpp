// Off x86-64 the four-lane AVX2/FMA batch arithmetic is not built, so its
// tests (test_batch_residue.cpp, test_batch_prp.cpp) are not either; this
// stands in their place so that the test run says so.
#include <gtest/gtest.h>

TEST(batch_arith, built_only_for_x86_64) {
  GTEST_SKIP() << "the AVX2/FMA batch path and its tests are built only for x86-64";
}
