// The line the range runner prints when SIGINT or SIGTERM stopped it: how
// many chunks are searched to their end, and how far each chunk stopped
// inside had got, as its checkpoint says, so that the user sees what the
// same command will take up again.
#pragma once

#include "range/chunk_plan.hpp"
#include "range/work_folder.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace sorvek::range {

// The share of chunk c searched before next_k, in percent.
double chunk_percent(const chunk& c, std::uint64_t next_k);

// "sorvek-range: stopped by SIGINT; 2 of 8 chunks searched, 3 stopped at
// 41.00%, 87.50%, 12.00%; the same command resumes them." and its newline;
// sig is SIGINT or SIGTERM, states the survey after the stop. A chunk
// stopped inside is one not done whose checkpoint in folder is valid for
// it; the others left start from their beginning.
std::string stop_report(int sig, const std::string& folder, const std::vector<chunk>& chunks,
                        std::uint32_t n, const std::vector<chunk_state>& states);

}  // namespace sorvek::range
