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

}  // namespace sorvek
