// The band of a search: every candidate N = k*2^n+1, k < 2^64, lies
// strictly between 2^band_low_bits and 2^band_high_bits. The command line
// admits a range only inside it, the limbs of N are laid out by it, and the
// texts that state the limits print these figures.
#pragma once

#include <cstdint>

namespace sorvek {

inline constexpr std::uint32_t band_low_bits = 640;
inline constexpr std::uint32_t band_high_bits = 704;
// The multiplier k is one 64-bit word.
inline constexpr std::uint32_t k_bits = 64;

// The exponents n of a search: some k < 2^64 has 2^640 < k*2^n+1 < 2^704
// exactly when least_n <= n <= greatest_n. From least_one_limb_n on, k*2^n
// lies in the top limb alone; below it, k*2^n starts at bit n of the limb
// pair that begins at two_limb_base_bit.
inline constexpr std::uint32_t least_n = band_low_bits - k_bits + 1;  // 577
inline constexpr std::uint32_t greatest_n = band_high_bits - 1;
inline constexpr std::uint32_t least_one_limb_n = band_low_bits;
inline constexpr std::uint32_t greatest_two_limb_n = least_one_limb_n - 1;
inline constexpr std::uint32_t two_limb_base_bit = band_low_bits - k_bits;

// The top limb of N begins at 2^640: the lower bound is a limb boundary.
static_assert(band_low_bits % 64 == 0 && band_high_bits - band_low_bits == 64);

}  // namespace sorvek
