// GNU parallel as the range runner's engine: found on the PATH, asked
// whether it takes the options given after the range and how many jobs they
// run at once, and run over the chunks still to search while the runner
// watches.
#pragma once

#include "range/chunk_plan.hpp"
#include "range/chunk_program.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvek::range {

// Whether `parallel' on the PATH is GNU parallel, not moreutils' namesake.
bool gnu_parallel_installed();

struct option_check {
  bool accepted;
  std::string message;      // when refused: what to print on standard error
  std::uint64_t job_slots;  // jobs at once over all machines, as parallel counts them
  bool ssh_hosts;           // some chunks may run on other machines
};

// Refuses the words that give parallel inputs or a command of its own
// (`:::', `::::', -a, --arg-file and their kin) without running anything,
// then lets parallel's own parser judge the rest in a dry run of a command
// that does nothing: accepted only when it would run that command once per
// input line, as given. Chunks may go to ssh hosts unless parallel's table
// of machines lists this one alone (--bar hides the table).
option_check check_parallel_options(const std::vector<std::string>& options);

// Runs `sorvek first last n' (the chunk program's) under parallel for each
// chunks[j], j in todo. Without ssh_hosts every chunk runs here, with
// SORVEK_CHECKPOINT naming its checkpoint (chunk_legs.hpp); with
// ssh_hosts, a chunk sent to another machine runs there as remote_chunk.hpp
// says, without a checkpoint.
// watch(lines, ended) is called about once a second while parallel runs
// and once after it has exited, with ended true; lines are the job log
// lines of the jobs ended since, each numbered by its chunk (j + 1). On
// SIGINT or SIGTERM the running chunks are stopped as range/chunk_stop.hpp
// says; the first of those signals is returned, 0 when neither came.
int run_parallel(const std::string& folder, const chunk_program& sorvek, std::uint32_t n,
                 const std::vector<chunk>& chunks, const std::vector<std::size_t>& todo,
                 const std::vector<std::string>& options, bool ssh_hosts,
                 const std::function<void(const std::string&, bool)>& watch);

}  // namespace sorvek::range
