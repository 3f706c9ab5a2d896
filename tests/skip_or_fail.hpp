// A test that needs daemons which are not installed here skips with the
// reason, except under CI (CI=true), where the run must have installed
// them (.ci/run) and a skip would hide that it did not: there it fails.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace sorvek::test_support {

inline bool under_ci() {
  const char* ci = getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace sorvek::test_support

// Returns from the test: GTEST_SKIP and FAIL both return.
#define SORVEK_SKIP_OR_FAIL(reason)                                         \
  do {                                                                      \
    if (::sorvek::test_support::under_ci()) {                               \
      FAIL() << (reason) << " (under CI every test must run)";              \
    }                                                                       \
    GTEST_SKIP() << (reason);                                               \
  } while (false)
