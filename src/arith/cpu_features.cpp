// cpu_has_mulx_adx: whether the CPU has BMI2 (mulx) and ADX (adcx, adox),
// which the assembly rows of the multiplication need. Asked once and
// remembered; the answer cannot change while the program runs.
#include "arith/cpu_features.hpp"

namespace sorvek {

bool cpu_has_mulx_adx() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("adx");
  }();
  return has;
}

}  // namespace sorvek
