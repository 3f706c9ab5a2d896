// The checkpoint's atomic write and the run's use of it. A checkpoint is at
// most a few hundred bytes: a file over max_checkpoint_bytes is not one, and
// is never read further.
#include "driver/checkpoint.hpp"

#include "candidate/recorded_lines.hpp"
#include "config.hpp"
#include "driver/output_written.hpp"
#include "driver/version.hpp"
#include "driver/progress.hpp"
#include "driver/stop_signal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sorvek {

namespace {

// Keeps a search's progress in a file so that a stopped or killed run can go on from a block
// boundary. run_checkpoint::open either writes a first checkpoint at k0 or reads one back, has
// parse_checkpoint judge it and loads the factor lines past its offset. save and stop share write,
// which formats the state and replaces the file, and remove deletes it after a finished search.
// start_ stays as open left it and gives later writes their range and, while recorded lines are
// pending, their offset. attach_checkpoint comes before the walk, search_exit_status after it.
constexpr std::size_t max_checkpoint_bytes = 4096;

// The size of factors.txt, 0 when there is none yet.
std::uint64_t factors_file_size() {
  struct stat file {};
  return stat(factors_file_name, &file) == 0 ? static_cast<std::uint64_t>(file.st_size) : 0;
}

// Returns 0 or an errno. write may take fewer bytes than it is given, so the accepted prefix is
// dropped and the rest offered again: of 300 bytes, 200 taken leave 100 for the next call.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A return of 0 sets no errno; EIO stands in for it, and the loop cannot spin without
    // progress.
    if (written == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The folder that holds path, for its fsync.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the part before the slash is empty, so the root is named outright; "run/a" gives
  // "run".
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename changes the folder's entries, which an fsync of the file alone need not bring to disk.
// errno is taken before close can overwrite it.
int sync_folder(const std::string& path) {
  const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

// Whether path would name factors.txt, now or once created: the
// checkpoint's rename would replace the factors.
bool names_factors_file(const std::string& path) {
  struct stat a {}, b {};
  // When both files exist, device and inode decide, so a link or another spelling of the path is
  // caught too.
  if (stat(path.c_str(), &a) == 0 && stat(factors_file_name, &b) == 0) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  const std::size_t slash = path.rfind('/');
  if (path.substr(slash == std::string::npos ? 0 : slash + 1) != factors_file_name) return false;
  // With one of the files absent, the last name and the resolved folder decide. realpath follows
  // links and "..", returns null for a folder that does not exist, and allocates its result, hence
  // the two frees.
  char* folder = realpath(folder_of(path).c_str(), nullptr);
  char* here = realpath(".", nullptr);
  const bool same = folder != nullptr && here != nullptr && std::strcmp(folder, here) == 0;
  std::free(folder);
  std::free(here);
  return same;
}

}  // namespace

int write_file_atomically(const std::string& path, std::string_view text) {
  // Kept beside path so that the rename stays within one file system, where it is atomic.
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = write_all(fd, text);
  // The data must be on disk before the rename: otherwise a power cut could leave the new name on
  // incomplete content. The first error is the one kept, and each later step but close is skipped
  // after it.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  return sync_folder(path);
}

bool run_checkpoint::open(const char* path, const search_range& range) {
  path_ = path;
  start_ = {};
  // Set before the file is looked at, because write takes the range from start_ and a fresh search
  // keeps these values.
  start_.range = range;
  start_.next_k = range.k0;
  if (path_.empty()) {
    std::fprintf(stderr, "%s: SORVEK_CHECKPOINT is empty; it must name a file.\n", program_);
    return false;
  }
  const char* where = path_.c_str();
  // Tested before anything is written, since even a fresh search's first checkpoint is renamed
  // over path.
  if (names_factors_file(path_)) {
    std::fprintf(stderr, "%s: SORVEK_CHECKPOINT=%s names %s, which holds the factors.\n", program_,
                 where, factors_file_name);
    return false;
  }
  const int fd = ::open(where, O_RDONLY | O_CLOEXEC);
  // Only a missing file means a fresh search. Any other failure refuses the run, so a checkpoint
  // that exists but cannot be opened is not replaced.
  if (fd < 0 && errno != ENOENT) {
    std::fprintf(stderr, "%s: SORVEK_CHECKPOINT=%s cannot be read (%s).\n", program_, where,
                 std::strerror(errno));
    return false;
  }
  if (fd < 0) {
    // A fresh search: its first checkpoint holds the size of factors.txt
    // now, before any line of this search is appended.
    const int error = write(range.k0, search_counts{});
    if (error != 0) {
      std::fprintf(stderr, "%s: could not write checkpoint %s (%s).\n", program_, where,
                   std::strerror(error));
      return false;
    }
    return true;
  }
  std::string text;
  char buffer[max_checkpoint_bytes + 1];
  int error = 0;
  // The buffer is one byte larger than the limit, so a single full read of 4097 bytes already
  // shows that a file is too long and ends the loop.
  while (text.size() <= max_checkpoint_bytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (error != 0) {
    std::fprintf(stderr, "%s: SORVEK_CHECKPOINT=%s cannot be read (%s).\n", program_, where,
                 std::strerror(error));
    return false;
  }
  checkpoint_reading reading;
  if (text.size() > max_checkpoint_bytes) {
    reading.fault = checkpoint_fault::corrupt;
    reading.why = "is corrupt: it is too long for a checkpoint";
  } else {
    reading = parse_checkpoint(text, range);
  }
  if (reading.fault != checkpoint_fault::none) {
    std::fprintf(stderr, "%s: SORVEK_CHECKPOINT=%s %s.\n", program_, where, reading.why.c_str());
    return false;
  }
  // Adopted only once the whole text has been accepted; start_k and start_counts then speak of the
  // earlier run.
  start_ = reading.state;
  resumed_ = true;
  // The earlier run may have appended factors after its last checkpoint. Their k are searched
  // again from next_k on, so the lines past the saved offset are loaded first.
  error = load_recorded_lines(factors_file_name, start_.factors_offset, range.n, start_.next_k,
                              range.k1);
  if (error != 0) {
    std::fprintf(stderr, "%s: could not read %s (%s) to resume from SORVEK_CHECKPOINT=%s.\n", program_,
                 factors_file_name, std::strerror(error), where);
    return false;
  }
  return true;
}

// total stays 0 because walk_blocks sets it for the whole range before adding these counts.
search_counts run_checkpoint::start_counts() const {
  search_counts c{};
  c.sieve_survivors = start_.sieve_survivors;
  c.prp_count = start_.prp_count;
  c.factors = start_.factors;
  return c;
}

int run_checkpoint::write(std::uint64_t k, const search_counts& counts) {
  checkpoint_state s;
  s.range = start_.range;
  s.next_k = k;
  s.sieve_survivors = counts.sieve_survivors;
  s.prp_count = counts.prp_count;
  s.factors = counts.factors;
  // Lines an earlier leg recorded past the offset this leg resumed from,
  // and not found again yet, still lie past that offset only.
  s.factors_offset = recorded_lines_pending() ? start_.factors_offset : factors_file_size();
  return write_file_atomically(path_, format_checkpoint(s));
}

void run_checkpoint::save(std::uint64_t k, const search_counts& counts) {
  const int error = write(k, counts);
  // Said once while it keeps failing: a full disk would otherwise add a
  // line every progress period.
  if (error != 0 && !save_failing_) {
    std::fprintf(stderr, "%s: could not write checkpoint %s (%s); the search goes on.\n", program_,
                 path_.c_str(), std::strerror(error));
  }
  // A success clears the flag, so two failures, a success and another failure print two messages.
  save_failing_ = error != 0;
}

void run_checkpoint::stop(std::uint64_t k, const search_counts& counts) {
  // Read once, so that the message and the exit status speak of the same signal.
  const int sig = stop_signal;
  const char* name = sig == SIGINT ? "SIGINT" : "SIGTERM";
  const search_range& r = start_.range;
  const int error = write(k, counts);
  // Result lines still buffered go out before the message on standard error.
  std::fflush(stdout);
  if (error == 0) {
    std::fprintf(stderr,
                 "%s: stopped by %s at k=%" PRIu64 ", %.2f%% searched; the same command "
                 "resumes there from %s.\n", program_,
                 name, k, progress_percent(k, r.k0, r.k1), path_.c_str());
    stop_exit_status_ = stopped_exit_status(sig);
  } else {
    std::fprintf(stderr, "%s: stopped by %s at k=%" PRIu64 ", but could not write checkpoint %s (%s).\n", program_,
                 name, k, path_.c_str(), std::strerror(error));
    stop_exit_status_ = 1;
  }
  // Set even when the write failed: the search ends either way, run_walk leaves out the summary
  // and search_exit_status does not remove the file.
  stopped_ = true;
}

bool run_checkpoint::remove() {
  // A temporary file left by a run killed while writing goes too.
  unlink((path_ + ".tmp").c_str());
  // A file that is already gone counts as removed.
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "%s: could not remove checkpoint %s (%s).\n", program_, path_.c_str(),
                 std::strerror(errno));
    return false;
  }
  sync_folder(path_);
  return true;
}

bool attach_checkpoint(run_checkpoint& checkpoint, block_walk_state& state,
                       const search_range& range) {
  const char* path = std::getenv("SORVEK_CHECKPOINT");
  // Without the variable state.checkpoint is left alone, and a walk that has no checkpoint does
  // not act on stop_signal.
  if (path == nullptr) return true;
  // Before the handlers: a run refused here ends as any other would.
  if (!checkpoint.open(path, range)) return false;
  install_stop_handlers();
  // state keeps a bare pointer, so checkpoint must outlive the walk.
  state.checkpoint = &checkpoint;
  return true;
}

void print_resuming_line(const run_checkpoint& checkpoint, std::uint64_t first_k,
                         const search_range& range) {
  if (!checkpoint.resumed()) return;
  std::printf("Resuming at k=%lu, %.2f%% searched.\n", first_k,
              progress_percent(first_k, range.k0, range.k1));
}

int search_exit_status(const block_walk_state& state, run_checkpoint& checkpoint,
                       const search_counts& counts, const char* program) {
  // The file stays for the run that resumes, and the status is the one stop chose.
  if (checkpoint.stopped()) {
    output_written(program);
    return checkpoint.stop_exit_status();
  }
  const bool written = output_written(program);
  const bool removed = state.checkpoint == nullptr || checkpoint.remove();
  // One unrecorded factor is enough for status 1, even when the output and the removal succeeded.
  return written && removed && counts.factors.unrecorded == 0 ? 0 : 1;
}

}  // namespace sorvek
