// What this CPU and its operating system can run. Each answer is asked once
// and remembered; it cannot change while the program runs.
#pragma once

namespace sorvek {

// BMI2 (mulx) and ADX (adcx, adox): the assembly rows of the scalar
// multiplication and squaring.
bool cpu_has_mulx_adx();

// AVX2 and FMA, with the operating system saving the YMM registers
// (XGETBV): the four-lane batch kernels.
bool cpu_has_avx2_fma();

// AVX512F, AVX512IFMA and AVX512VL, with the operating system saving the
// opmask and ZMM registers as well as XMM and YMM (XGETBV): the IFMA
// kernels, on 8 lanes and on 4.
bool cpu_has_avx512_ifma();

}  // namespace sorvek
