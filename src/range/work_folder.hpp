// The work folder of a range, named after it in the current directory: the
// chunk list, the job log, each chunk's saved output, and the list of
// chunks run elsewhere whose factors were added to factors.txt here. What
// each chunk has come to is read back from these files alone, so that a run
// stopped at any point leaves what the next run needs.
#pragma once

#include "driver/command_line.hpp"
#include "range/chunk_output.hpp"
#include "range/chunk_plan.hpp"
#include "range/job_log.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sorvek::range {

// The whole content of a file; empty when it is missing or unreadable.
std::string read_file(const std::string& path);

// Through a temporary file and a rename: an interrupted write leaves no half
// list behind.
bool write_file_atomically(const std::string& path, const std::string& text);

// "sorvek-range-<k0'>-<k1'>-<n>".
std::string work_folder_name(const search_range& range);

// Locks an existing folder for this process, the parallel it starts and
// the chunks that runs; the system releases it when the last of them ends,
// however it ends. False when another runner holds it.
bool lock_work_folder(const std::string& folder);

// The chunk list, one "first last" line per chunk, and the list read back.
std::string chunk_list_text(const std::vector<chunk>& chunks);
std::vector<chunk> read_chunk_list(const std::string& text);

// Where chunk c's standard output is saved; its standard error is in the
// same name with ".err" added.
std::string output_file(const std::string& folder, const chunk& c);

inline std::uint64_t candidates_of(const chunk& c) { return (c.last - c.first) / 2 + 1; }

struct chunk_state {
  chunk_output output;  // empty unless the chunk was searched to its end
  bool done;            // searched to its end, and its sorvek exited with 0
};

// What a chunk's saved output, with the legs set aside before it
// (range/chunk_legs.hpp), and its job's last attempt (null when the log
// holds none) tell of it.
chunk_state survey_chunk(const std::string& folder, const chunk& c, std::uint32_t n,
                         const job_attempt* job);

// survey_chunk for every chunk; chunk j is job j + 1.
std::vector<chunk_state> survey_chunks(const std::string& folder, const std::vector<chunk>& chunks,
                                       std::uint32_t n,
                                       const std::map<std::uint64_t, job_attempt>& jobs);

// A chunk run on another machine recorded its factors in that machine's
// factors.txt; its result lines are added to the one here, once per chunk,
// and the chunk's job number goes to the folder's list of harvested chunks.
// A line the local factors.txt already holds is not added again: the other
// machine may work in this very folder, shared, or a run may have stopped
// between adding a chunk's lines and listing the chunk as harvested.
class factor_harvest {
 public:
  explicit factor_harvest(const std::string& folder);

  // Records the result lines of chunk j, searched to its end, when its job
  // ran elsewhere and was not harvested before. False, with a message on
  // standard error, when a line could not be appended.
  bool record(std::size_t j, const chunk& c, const chunk_state& state, const job_attempt& job);

 private:
  std::string harvested_list_;
  std::set<std::uint64_t> harvested_;
};

}  // namespace sorvek::range
