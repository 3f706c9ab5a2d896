// What this CPU and its operating system can run, asked once with CPUID and
// XGETBV and remembered: the answer cannot change while the program runs.
// A build for another architecture reports none of these.
#pragma once

namespace sorvek {

// The instruction groups that the arithmetic paths need, as bits of a
// cpu_feature_set.
enum cpu_feature : unsigned {
  // BMI2 (mulx) and ADX (adcx, adox): the assembly rows of the scalar
  // multiplication and squaring.
  feature_mulx_adx = 1u << 0,
  // AVX, AVX2 and FMA, with the operating system saving the XMM and YMM
  // registers: the four-lane batch kernels.
  feature_avx2_fma = 1u << 1,
  // AVX-512 F, VL and IFMA, with the operating system saving the XMM, YMM,
  // opmask and ZMM registers: the eight-lane batch kernels.
  feature_avx512_ifma = 1u << 2,
};
using cpu_feature_set = unsigned;

// Every group of cpu_feature that this CPU and operating system run.
cpu_feature_set cpu_features();

inline bool cpu_has_mulx_adx() { return (cpu_features() & feature_mulx_adx) != 0; }
inline bool cpu_has_avx2_fma() { return (cpu_features() & feature_avx2_fma) != 0; }
inline bool cpu_has_avx512_ifma() { return (cpu_features() & feature_avx512_ifma) != 0; }

}  // namespace sorvek
