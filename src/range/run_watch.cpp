// run_watch: a chunk whose job has ended is read from the work folder, as
// the next run would read it. A chunk is running when parallel has made its
// output file during this run and its job has not ended; how far it has come
// is its last progress line.
#include "range/run_watch.hpp"

#include "candidate/factor_file.hpp"

#include <sys/stat.h>

#include <set>

namespace sorvek::range {

namespace {

// Whether path was changed at or after the wall-clock time since.
bool changed_since(const std::string& path, std::chrono::system_clock::time_point since) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  return changed >= since;
}

}  // namespace

run_watch::run_watch(const std::string& folder, const std::vector<chunk>& chunks, std::uint32_t n,
                     const std::vector<chunk_state>& states, range_output& output)
    : folder_(folder),
      chunks_(chunks),
      n_(n),
      output_(output),
      factors_(folder),
      before_(states),
      shown_(chunks.size(), false),
      ended_(chunks.size(), false),
      // A file's time stamp may lag the clock by a tick. The second's margin
      // can count a chunk of a run stopped just before this one as running
      // until parallel starts it again; only the status line shows that.
      start_(std::chrono::steady_clock::now()),
      start_wall_(std::chrono::system_clock::now() - std::chrono::seconds(1)) {}

void run_watch::harvest(std::size_t j, const chunk_state& state, const job_attempt& job) {
  // Into factors.txt first, then on the screen: a line shown is recorded.
  if (!factors_.record(j, chunks_[j], state, job)) all_recorded_ = false;
  std::string lines;
  for (const std::string& line : state.output.result_lines) lines += line;
  if (!lines.empty()) output_.write(lines);
  shown_[j] = true;
}

void run_watch::show_done_before() {
  const auto jobs = read_job_log(read_file(folder_ + "/joblog"));
  for (std::size_t j = 0; j < chunks_.size(); ++j) {
    const auto job = jobs.find(j + 1);
    if (before_[j].done && job != jobs.end()) harvest(j, before_[j], job->second);
  }
}

void run_watch::look(const std::string& lines, bool engine_ended) {
  // On disk before the chunks are shown; an append that fails leaves the
  // chunks to be searched again by the next run.
  if (!lines.empty()) append_line_durably(lines, (folder_ + "/joblog").c_str());
  std::set<std::uint64_t> fresh;
  for (const auto& [seq, attempt] : read_job_log_entries(lines)) {
    jobs_[seq] = attempt;
    fresh.insert(seq);
  }
  run_status status{0, 0, 0, 0, 0};
  std::uint64_t partial = 0;  // candidates searched in running chunks
  std::uint64_t candidates_left = 0;
  bool started = true;  // parallel starts the chunks in their order
  for (std::size_t j = 0; j < chunks_.size(); ++j) {
    const chunk& c = chunks_[j];
    if (before_[j].done) {
      ++status.done;
      continue;
    }
    const auto job = jobs_.find(j + 1);
    // parallel logs a job once its output is all in; the outputs of failed
    // chunks are read once more at the end, in case one arrived late.
    if (job != jobs_.end() && !shown_[j] && (fresh.count(j + 1) != 0 || engine_ended)) {
      const chunk_state state = survey_chunk(folder_, c, n_, &job->second);
      ended_[j] = true;
      if (state.output.has_summary) {
        harvest(j, state, job->second);
        candidates_searched_ += candidates_of(c);
      }
    }
    if (ended_[j]) {
      if (shown_[j] && succeeded(job->second)) ++status.done;
      else ++status.left;  // failed: the next run searches it again
      continue;
    }
    candidates_left += candidates_of(c);
    const std::string out = output_file(folder_, c);
    started = started && changed_since(out, start_wall_);
    if (!started) {
      ++status.left;
      continue;
    }
    ++status.running;
    const std::uint64_t k = last_progress_k(read_file(out));
    if (k > c.first && k <= c.last + 2) partial += (k - c.first) / 2;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::uint64_t searched = candidates_searched_ + partial;
  // Until a chunk has ended or a minute has passed, the rate is that of
  // chunks starting up, and the time left no more than a guess.
  status.estimating = candidates_searched_ == 0 && seconds < 60;
  if (seconds > 0 && searched > 0) {
    status.candidates_per_second = static_cast<double>(searched) / seconds;
    status.seconds_left =
        static_cast<double>(candidates_left - partial) / status.candidates_per_second;
  }
  output_.show_status(status_text(status));
}

}  // namespace sorvek::range
