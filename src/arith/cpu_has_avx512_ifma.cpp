// cpu_has_avx512_ifma: whether the IFMA kernels can run here. The CPU must
// report AVX512F, AVX512IFMA and AVX512VL (CPUID leaf 7, EBX bits 16, 21
// and 31), and the operating system must save the state they use (OSXSAVE,
// then XCR0 bits 1 and 2 for XMM and YMM, 5 to 7 for the opmask registers
// and the ZMM registers, via XGETBV); without the latter, AVX-512
// instructions fault even on a CPU that has them. Asked once and
// remembered.
#include "arith/cpu_features.hpp"

#include <cpuid.h>

#include <cstdint>

namespace sorvek {

namespace {

constexpr std::uint64_t xcr0_avx512_state = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) |
                                            (1u << 7);
constexpr unsigned leaf7_avx512f = 1u << 16, leaf7_avx512ifma = 1u << 21,
                   leaf7_avx512vl = 1u << 31;

std::uint64_t read_xcr0() {
  std::uint32_t lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

bool detect() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  if (!(ecx & bit_OSXSAVE)) return false;
  if ((read_xcr0() & xcr0_avx512_state) != xcr0_avx512_state) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned wanted = leaf7_avx512f | leaf7_avx512ifma | leaf7_avx512vl;
  return (ebx & wanted) == wanted;
}

}  // namespace

bool cpu_has_avx512_ifma() {
  static const bool has = detect();
  return has;
}

}  // namespace sorvek
