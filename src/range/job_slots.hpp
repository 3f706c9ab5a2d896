// How many chunks GNU parallel runs at once under the options given after
// the range, read from -j/--jobs/-P/--max-procs and -S/--sshlogin as
// parallel reads them. It only sizes the chunks: an estimate that is off
// makes more or fewer chunks, never a different search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvek::range {

// The job slots of the options, local_threads being this machine's CPU
// threads (parallel's default of one job per thread). A machine named
// without its CPU count ("host" rather than "8/host") is taken to have as
// many as this one, as are the machines of an --sshloginfile, which is not
// read. At least 1.
std::uint64_t estimate_job_slots(const std::vector<std::string>& options,
                                 std::uint64_t local_threads);

}  // namespace sorvek::range
