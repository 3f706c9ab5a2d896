// Slurm as the range runner's engine: the chunks still to search, and not
// already queued or running, go to one job array whose task numbers are the
// chunks' numbers (their lines in the chunk list), throttled to the job
// count given. Each task runs the work folder's task script on the
// cluster's shared file system: the chunk's sorvek with its checkpoint,
// its output in the folder, earlier output set aside as a leg, and one line
// for the chunk in the folder's job log when its sorvek has ended. Tasks
// are requeueable: a preempted task's sorvek gets SIGTERM, writes its
// checkpoint, and the task run again resumes from it.
//
// The array's job name is derived from the work folder's absolute path, so
// that squeue tells which chunks of this folder are queued or running.
#pragma once

#include "range/chunk_plan.hpp"
#include "range/chunk_program.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sorvek::range {

struct slurm_options {
  std::uint64_t jobs = 0;  // the array's throttle; 0 for none
  bool wait = true;        // wait for the array, then harvest
  std::vector<std::string> sbatch;  // passed to sbatch as given
};

// Reads "--slurm [-j N] [--no-wait] [-- sbatch options]"; nothing when the
// words are not of that form. message then says why.
std::optional<slurm_options> read_slurm_options(const std::vector<std::string>& words,
                                                std::string& message);

// Whether sbatch and squeue are on the PATH.
bool slurm_installed();

// "sorvek-range-<hex>", 64-bit FNV-1a of the folder's absolute path in 16
// hex digits: one name per work folder, whatever the current directory.
std::string slurm_job_name(const std::string& folder);

// The chunk numbers (from 1) of the tasks of job name that squeue lists,
// queued or running. Nothing when squeue fails, with its words in message.
std::optional<std::set<std::uint64_t>> queued_chunks(const std::string& name,
                                                     std::string& message);

// The --array value for the chunk numbers, ranges of consecutive numbers
// joined ("1-3,5,7-8"), with "%jobs" when jobs is not 0.
std::string array_indices(const std::vector<std::uint64_t>& numbers, std::uint64_t jobs);

// The task script's text: cwd is where factors.txt is (the runner's
// current directory), folder the work folder relative to it.
std::string task_script(const std::string& cwd, const std::string& folder,
                        const chunk_program& sorvek, std::uint32_t n);

// Submits the array of chunk numbers; the job id, or nothing with sbatch's
// words in message.
std::optional<std::string> submit_array(const std::string& folder, const std::string& script,
                                        const std::vector<std::uint64_t>& numbers,
                                        const slurm_options& options, std::string& message);

}  // namespace sorvek::range
