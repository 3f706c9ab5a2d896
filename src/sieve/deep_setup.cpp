// deep_first_multiples_scalar: four primes side by side, since each is a
// chain of dependent reductions (inverse_powers_of_two) and one double
// reciprocal for k0 mod p.
#include "sieve/deep_setup.hpp"

#include "debug_assert.hpp"
#include "sieve/mod64.hpp"

#include <algorithm>
#include <array>

namespace sorvek {

void deep_first_multiples_scalar(std::uint64_t* first, const std::uint64_t* primes,
                                 std::size_t count, std::uint64_t k0, std::uint32_t n) {
  constexpr std::size_t lanes = deep_setup_primes(deep_setup_kernel::scalar);
  ASSERT(count >= 1 && count <= lanes);
  std::array<std::uint64_t, lanes> p{}, p_neg_inv{}, r{};
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    // Short groups repeat their last prime rather than branch per lane.
    p[lane] = primes[std::min(lane, count - 1)];
    p_neg_inv[lane] = neg_inverse_mod_word(p[lane]);
  }
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    r[lane] = remainder_by_reciprocal(k0, p[lane], 1.0 / static_cast<double>(p[lane]));
  }
  const std::array<std::uint64_t, lanes> t = inverse_powers_of_two(n, p, p_neg_inv);
  for (std::size_t lane = 0; lane < count; ++lane) {
    first[lane] = first_multiple_index(t[lane], r[lane], p[lane]);
  }
}

}  // namespace sorvek
