// cpu_features: the instruction groups of cpu_feature that this CPU has and
// its operating system has enabled.
//
// CPUID tells what the CPU has. For the vector groups that is not enough:
// the operating system must also save their registers on a context switch,
// which it says by setting OSXSAVE and the state bits of XCR0 (read with
// XGETBV). Without them the instructions fault even on a CPU that has them.
// XCR0 bits 1 and 2 are the XMM and YMM state; bits 5, 6 and 7 the opmask
// registers and the two halves of the ZMM state.
#include "arith/cpu_features.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstdint>

namespace sorvek {

namespace {

#if defined(__x86_64__)

constexpr std::uint64_t xcr0_avx_state = 0x6;    // bits 1, 2
constexpr std::uint64_t xcr0_avx512_state = 0xe6;  // bits 1, 2, 5, 6, 7

std::uint64_t read_xcr0() {
  std::uint32_t lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

bool all_of(unsigned word, unsigned bits) { return (word & bits) == bits; }

cpu_feature_set detect() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  const unsigned leaf1_ecx = ecx;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return 0;
  const unsigned leaf7_ebx = ebx;

  cpu_feature_set features = 0;
  if (all_of(leaf7_ebx, bit_BMI2 | bit_ADX)) features |= feature_mulx_adx;
  const std::uint64_t xcr0 = all_of(leaf1_ecx, bit_OSXSAVE) ? read_xcr0() : 0;
  const bool avx2_fma = all_of(leaf1_ecx, bit_AVX | bit_FMA) && all_of(leaf7_ebx, bit_AVX2);
  if (avx2_fma && (xcr0 & xcr0_avx_state) == xcr0_avx_state) features |= feature_avx2_fma;
  if (all_of(leaf7_ebx, bit_AVX512F | bit_AVX512VL | bit_AVX512IFMA) &&
      (xcr0 & xcr0_avx512_state) == xcr0_avx512_state) {
    features |= feature_avx512_ifma;
  }
  return features;
}

#else

cpu_feature_set detect() { return 0; }

#endif

}  // namespace

cpu_feature_set cpu_features() {
  static const cpu_feature_set features = detect();
  return features;
}

}  // namespace sorvek
