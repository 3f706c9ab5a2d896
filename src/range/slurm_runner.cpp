// The Slurm clients are run with fork and exec (child_process.hpp), never
// through a shell; only the task script is shell, written once per
// submission into the work folder.
#include "range/slurm_runner.hpp"

#include "driver/unsigned_number.hpp"
#include "range/child_process.hpp"
#include "range/work_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sorvek::range {

namespace {

// A word for the shell in single quotes.
std::string quoted(const std::string& word) {
  // A quote cannot stand inside single quotes, so each one closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'. An empty word becomes '', still one word to
  // the shell.
  std::string text = "'";
  for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// realpath is given no buffer, so it allocates the result, which has to be freed here; free
// accepts the null of a failed call. A path that does not resolve is returned as given, so
// slurm_job_name yields one name from every directory only once the folder exists.
std::string absolute_path(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string text = real != nullptr ? real : path;
  std::free(real);
  return text;
}

}  // namespace

std::optional<slurm_options> read_slurm_options(const std::vector<std::string>& words,
                                                std::string& message) {
  slurm_options options;
  // Declared outside the loop because its final value tells where the sbatch options begin.
  std::size_t i = 0;
  if (words.empty() || words[0] != "--slurm") {
    message = "the options must begin with --slurm";
    return std::nullopt;
  }
  for (i = 1; i < words.size() && words[i] != "--"; ++i) {
    if (words[i] == "--no-wait") {
      options.wait = false;
    } else if (words[i] == "-j" && i + 1 < words.size() &&
               read_unsigned(words[i + 1].c_str(), number_syntax::decimal, options.jobs) ==
                   number_reading::ok &&
               options.jobs >= 1 && options.jobs <= INT_MAX) {
      // Steps over the number after -j; the loop's own step then moves past it. A repeated -j
      // replaces the earlier count.
      ++i;
    } else {
      // Also reached by a -j that is the last word, or whose value is not a decimal number from 1
      // to INT_MAX. A count of 0 is refused because 0 in the options means no throttle.
      message = "with --slurm only -j N (1 or more) and --no-wait may come before --, and "
                "sbatch's options after it";
      return std::nullopt;
    }
  }
  // i stands on "--" here, hence the + 1. Without a "--" the loop ran to the end and the sbatch
  // list stays empty.
  if (i < words.size()) options.sbatch.assign(words.begin() + static_cast<long>(i) + 1, words.end());
  return options;
}

bool slurm_installed() {
  return run_to_end({"sbatch", "--version"}).status == 0 &&
         run_to_end({"squeue", "--version"}).status == 0;
}

std::string slurm_job_name(const std::string& folder) {
  // The product wraps modulo 2^64, as the hash intends. The constants and the order of xor and
  // multiply must stay: another hash would give another name, and queued_chunks would no longer
  // find arrays submitted under the old one.
  std::uint64_t h = 14695981039346656037u;  // 64-bit FNV-1a
  for (const char c : absolute_path(folder)) {
    // Through unsigned char, so that a byte above 127 in a path is not sign-extended into the
    // upper bits where char is signed.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211u;
  }
  // The name takes 13 characters of prefix and 16 hex digits, 30 bytes with the terminator.
  char name[40];
  std::snprintf(name, sizeof name, "sorvek-range-%016" PRIx64, h);
  return name;
}

std::optional<std::set<std::uint64_t>> queued_chunks(const std::string& name,
                                                     std::string& message) {
  // --array makes squeue print one line per task; otherwise waiting tasks are folded into one id
  // such as 1234_[5-9], whose tail does not read as a number.
  const finished_program listed =
      run_to_end({"squeue", "--noheader", "--array", "--name=" + name, "--format=%i"});
  // A failed squeue must stay distinct from an empty queue: an empty set says that no chunk is
  // queued, and chunks already queued could then be submitted twice.
  if (listed.status != 0) {
    message = listed.errors;
    return std::nullopt;
  }
  std::set<std::uint64_t> chunks;
  std::istringstream in(listed.output);
  for (std::string id; in >> id;) {
    // An id such as 1234_7 gives chunk 7; one without an underscore belongs to no array task and
    // is passed over.
    const std::size_t underscore = id.find('_');
    if (underscore == std::string::npos) continue;
    std::uint64_t task = 0;
    if (read_unsigned(id.substr(underscore + 1).c_str(), number_syntax::decimal, task) ==
        number_reading::ok) {
      chunks.insert(task);
    }
  }
  return chunks;
}

// The numbers must be ascending for neighbours to join. With 4, 5, 6, 9 and 2 jobs, end walks from
// the 4 to the 6 and gives "4-6", then 9 stands alone: "4-6,9%2".
std::string array_indices(const std::vector<std::uint64_t>& numbers, std::uint64_t jobs) {
  std::string indices;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t end = i;
    while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1) ++end;
    if (!indices.empty()) indices += ',';
    indices += std::to_string(numbers[i]);
    if (end > i) {
      indices += '-';
      indices += std::to_string(numbers[end]);
    }
    i = end + 1;
  }
  return jobs == 0 ? indices : indices + "%" + std::to_string(jobs);
}

// The cd comes first because folder is relative to cwd. A task counts as finished only if its last
// line in joblog has 0 in fields 7 and 8 and its output holds a summary; awk overwrites ok at each
// matching line, so a later failure cancels an earlier success. Old output is moved to the first
// free leg number before the redirection would truncate it. The line logged at the end has the
// nine tab-separated columns of GNU parallel's job log, with the signal column fixed at 0: a
// sorvek ended by a signal shows as 128 plus its number in the status.
std::string task_script(const std::string& cwd, const std::string& folder,
                        const chunk_program& sorvek, std::uint32_t n) {
  // Exit status 2 for a task that can never succeed (no such chunk, no
  // working folder): Slurm requeues a task only when it is preempted or
  // requeued by hand, never for its status, and the runner reports it.
  return "#!/bin/sh\n"
         "# One chunk of a sorvek-range work folder per array task, written by\n"
         "# sorvek-range: the task number is the chunk's line in the chunk list.\n"
         "cd " + quoted(cwd) + " || exit 2\n"
         "folder=" + quoted(folder) + "\n"
         "task=${SLURM_ARRAY_TASK_ID:-0}\n"
         "chunk=$(sed -n \"${task}p\" \"$folder/chunks\")\n"
         "first=${chunk% *}\n"
         "last=${chunk#* }\n"
         "case \"$first.$last\" in\n"
         "  *[!0-9.]* | .* | *.) echo \"sorvek-range: task $task has no chunk in $folder/chunks\" >&2"
         "; exit 2 ;;\n"
         "esac\n"
         "base=$folder/$first-$last\n"
         "# Run again once its chunk was searched to its end (a requeue after\n"
         "# the end), the task has nothing to do.\n"
         "if awk -F '\\t' -v t=\"$task\" '$1 == t { ok = $7 == 0 && $8 == 0 } END { exit !ok }' "
         "\"$folder/joblog\" && grep -q '% tested (' \"$base.out\"; then\n"
         "  exit 0\n"
         "fi\n"
         "# A task run again (requeued) keeps what its earlier runs printed.\n"
         "if [ -s \"$base.out\" ]; then\n"
         "  leg=1\n"
         "  while [ -e \"$base.leg$leg.out\" ]; do leg=$((leg + 1)); done\n"
         "  mv \"$base.out\" \"$base.leg$leg.out\"\n"
         "fi\n"
         "start=$(date +%s.%N)\n"
         "# SIGTERM (preemption, requeue, scancel) goes on to " + sorvek.name + ", which\n"
         "# writes its checkpoint; the script stays to log how it ended.\n"
         "trap 'kill -TERM $pid 2>/dev/null' TERM INT\n"
         "SORVEK_CHECKPOINT=$base.checkpoint " + quoted(sorvek.path) + " \"$first\" \"$last\" " +
         std::to_string(n) + " > \"$base.out\" 2> \"$base.out.err\" &\n"
         "pid=$!\n"
         "wait $pid\n"
         "status=$?\n"
         "# A signal cuts the first wait short; a later one gives sorvek's\n"
         "# status, or 127 once the shell has reported it.\n"
         "while :; do\n"
         "  wait $pid\n"
         "  s=$?\n"
         "  [ $s -eq 127 ] && break\n"
         "  status=$s\n"
         "  kill -0 $pid 2>/dev/null || break\n"
         "done\n"
         "end=$(date +%s.%N)\n"
         "printf '%s\\t%s\\t%s\\t%s\\t0\\t0\\t%s\\t0\\t" + sorvek.name + " %s %s " + std::to_string(n) +
         "\\n' \"$task\" \"$(hostname)\" \"$start\" \"$(awk \"BEGIN { printf \\\"%.3f\\\", $end - "
         "$start }\")\" \"$status\" \"$first\" \"$last\" >> \"$folder/joblog\"\n"
         "exit $status\n";
}

std::optional<std::string> submit_array(const std::string& folder, const std::string& script,
                                        const std::vector<std::uint64_t>& numbers,
                                        const slurm_options& options, std::string& message) {
  // The folder's own settings first, the user's after them, and last what
  // the engine depends on: the name squeue finds and the tasks' numbers.
  std::vector<std::string> args = {"sbatch", "--parsable", "--requeue",
                                   "--output=" + folder + "/slurm-%A_%a.log"};
  // sbatch lets the later of two equal options win, so a user's --output replaces the folder's,
  // while a --job-name or --array given here is overridden below.
  args.insert(args.end(), options.sbatch.begin(), options.sbatch.end());
  // The script has to be the last word, since sbatch hands whatever follows it to the script as
  // arguments.
  args.insert(args.end(), {"--job-name=" + slurm_job_name(folder),
                           "--array=" + array_indices(numbers, options.jobs), script});
  const finished_program submitted = run_to_end(args);
  if (submitted.status != 0) {
    message = submitted.errors;
    return std::nullopt;
  }
  // --parsable prints the job id, followed by a semicolon and the cluster name on some setups:
  // "1234;east" gives 1234.
  return submitted.output.substr(0, submitted.output.find_first_of(";\n"));
}

}  // namespace sorvek::range
