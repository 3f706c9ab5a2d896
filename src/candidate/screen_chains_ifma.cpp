// screen_chains_ifma: the four screen chains of one or two candidates, one
// chain per lane. Each lane's start is one division of its base power's
// numerator (v*2^704, times 2^24) by its N, the chain is
// remaining_squarings IFMA squarings, and each lane leaves by a 24-bit
// Montgomery step; the conversions cost about as much as a few squarings,
// against chains of n - 7 of them.
#include "candidate/screen_chains_ifma.hpp"

#include "debug_assert.hpp"

namespace sorvek {

namespace {

template <ifma_ops ops, int lanes>
void run_chains(candidate_residues* c, const base_powers& powers, const std::uint64_t* k,
                std::uint32_t n) {
  static_assert(lanes % screen_chain_count == 0);
  constexpr int candidates = lanes / screen_chain_count;
  std::uint64_t lane_k[lanes];
  for (int lane = 0; lane < lanes; ++lane) lane_k[lane] = k[lane / screen_chain_count];
  const ifma_modulus<lanes> m = make_ifma_modulus<lanes>(lane_k, lanes, n);
  ifma_residue<lanes> t;
  for (int lane = 0; lane < lanes; ++lane) {
    const base_index base = screen_chain_bases[lane % screen_chain_count];
    to_ifma_form(t, lane, powers.base_power[base].data(), numerator_limbs, m.N[lane]);
  }
  ifma_square_repeatedly<ops, lanes>(t, powers.remaining_squarings, m);
  for (int j = 0; j < candidates; ++j) {
    for (int i = 0; i < screen_chain_count; ++i) {
      const int lane = screen_chain_count * j + i;
      from_ifma_form(c[j].screen_residues[base_values[screen_chain_bases[i]]], t, lane,
                     m.N[lane]);
    }
  }
}

}  // namespace

template <ifma_ops ops>
void screen_chains_ifma(candidate_residues* c, const base_powers& powers, const std::uint64_t* k,
                        int count, std::uint32_t n) {
  ASSERT(count == 1 || count == 2);
  if (count == 1) {
    run_chains<ops, ifma_narrow_lanes>(c, powers, k, n);
  } else {
    run_chains<ops, ifma_wide_lanes>(c, powers, k, n);
  }
}

template void screen_chains_ifma<ifma_ops::emulated>(candidate_residues*, const base_powers&,
                                                     const std::uint64_t*, int, std::uint32_t);
#if defined(__x86_64__)
template void screen_chains_ifma<ifma_ops::avx512>(candidate_residues*, const base_powers&,
                                                   const std::uint64_t*, int, std::uint32_t);
#endif

}  // namespace sorvek
