// ASSERT(cond): a precondition check that exists only in Debug builds
// (ENABLE_ASSERT), so the Release inner loops carry no test for it.
#pragma once

#ifdef ENABLE_ASSERT
#include <cassert>
#define ASSERT(cond) assert(cond)
#else
#define ASSERT(cond) ((void)0)
#endif
