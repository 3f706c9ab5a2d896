// cpu_has_avx2_fma: whether the batch kernels can run here. The CPU must
// report AVX, AVX2 and FMA, and the operating system must have enabled the
// saving of SSE and AVX register state (OSXSAVE, then XCR0 bits 1 and 2 via
// XGETBV); without the latter, AVX instructions fault even on a CPU that has
// them. Asked once and remembered.
#include "arith/cpu_features.hpp"

#include <cpuid.h>

#include <cstdint>

namespace sorvek {

namespace {

std::uint64_t read_xcr0() {
  std::uint32_t lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

bool detect() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool fma = ecx & bit_FMA, osxsave = ecx & bit_OSXSAVE, avx = ecx & bit_AVX;
  if (!fma || !osxsave || !avx) return false;
  if ((read_xcr0() & 0x6) != 0x6) return false;  // XMM and YMM state
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ebx & bit_AVX2;
}

}  // namespace

bool cpu_has_avx2_fma() {
  static const bool has = detect();
  return has;
}

}  // namespace sorvek
