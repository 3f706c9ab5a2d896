// stop_report: each checkpoint is read with sorvek's own strict reader, so
// that a file sorvek would refuse is not shown as progress.
#include "range/stop_report.hpp"

#include "driver/checkpoint_text.hpp"
#include "range/chunk_legs.hpp"

#include <csignal>
#include <cstdio>

namespace sorvek::range {

// Candidates lie 2 apart, so from first = 1001 a next_k of 1051 means 25 are behind it. next_k
// must not be below c.first, or the unsigned difference wraps.
double chunk_percent(const chunk& c, std::uint64_t next_k) {
  return 100.0 * static_cast<double>((next_k - c.first) / 2) /
         static_cast<double>(candidates_of(c));
}

// states must run parallel to chunks. Any sig other than SIGINT is reported as SIGTERM.
std::string stop_report(int sig, const std::string& folder, const std::vector<chunk>& chunks,
                        std::uint32_t n, const std::vector<chunk_state>& states) {
  std::size_t done = 0;
  std::vector<std::string> stopped;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    if (states[j].done) {
      ++done;
      continue;
    }
    const chunk& c = chunks[j];
    const checkpoint_reading r =
        parse_checkpoint(read_file(checkpoint_file(folder, c)), search_range{c.first, c.last, n});
    // Such a chunk is neither done nor listed, so the two counts in the text may add up to less
    // than the total.
    if (r.fault != checkpoint_fault::none) continue;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.2f%%", chunk_percent(c, r.state.next_k));
    stopped.emplace_back(percent);
  }
  std::string text = std::string("sorvek-range: stopped by ") +
                     (sig == SIGINT ? "SIGINT" : "SIGTERM") + "; " + std::to_string(done) +
                     " of " + std::to_string(chunks.size()) + " chunks searched";
  if (!stopped.empty()) {
    text += ", " + std::to_string(stopped.size()) + " stopped at ";
    // Three of eight chunks done and two with checkpoints read "3 of 8 chunks searched, 2 stopped
    // at 12.50%, 40.00%", in chunk order.
    for (std::size_t i = 0; i < stopped.size(); ++i) text += (i == 0 ? "" : ", ") + stopped[i];
  }
  return text + "; the same command resumes them.\n";
}

}  // namespace sorvek::range
