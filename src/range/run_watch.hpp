// The range runner's view of a run while its engine works: the job log
// lines of ended chunks recorded in the work folder, each chunk's result
// lines as soon as its job has ended with the chunk searched to its end, and
// on a terminal the status line of chunks done, running and left.
#pragma once

#include "range/range_output.hpp"
#include "range/work_folder.hpp"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace sorvek::range {

class run_watch {
 public:
  // states: the survey of the chunks before the engine starts.
  run_watch(const std::string& folder, const std::vector<chunk>& chunks, std::uint32_t n,
            const std::vector<chunk_state>& states, range_output& output);

  // Harvests and shows the chunks searched before this run, in their order.
  void show_done_before();

  // Adds lines, the job log lines of the chunks ended since the last look,
  // to the folder's job log, harvests and shows those chunks, then shows the
  // status line; engine_ended on the look after the engine has exited.
  void look(const std::string& lines, bool engine_ended);

  // Whether every result line of a chunk run elsewhere reached factors.txt.
  bool all_recorded() const { return all_recorded_; }

 private:
  void harvest(std::size_t j, const chunk_state& state, const job_attempt& job);

  const std::string folder_;
  const std::vector<chunk>& chunks_;
  const std::uint32_t n_;
  std::map<std::uint64_t, job_attempt> jobs_;  // the attempts of this run
  range_output& output_;
  factor_harvest factors_;
  std::vector<chunk_state> before_;
  std::vector<bool> shown_;   // result lines shown in this run
  std::vector<bool> ended_;   // job ended in this run, searched to its end or not
  std::uint64_t candidates_searched_ = 0;  // in chunks searched to their end in this run
  const std::chrono::steady_clock::time_point start_;
  const std::chrono::system_clock::time_point start_wall_;
  bool all_recorded_ = true;
};

}  // namespace sorvek::range
