// sorvek-verify [FILE ...]: re-checks every result line of the files
// (factors.txt by default, standard input for "-") with GMP alone and
// prints, for each line, the line and "ok" with the factor's name in the
// public tables' notation, or the reason it fails. Reads the files, never
// writes them. Exit status 0 only when every line of every file holds and
// standard output could be written.
#include "config.hpp"
#include "driver/version.hpp"
#include "verify/check_claim.hpp"
#include "verify/line_reader.hpp"
#include "verify/result_line.hpp"
#include "verify/search_record.hpp"
#include "verify/shown_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

using namespace sorvek::verify;

const char* const usage_line = "Usage: sorvek-verify [FILE ...]\n";

const char* const help_text =
    "Checks every line of the files (factors.txt when none is named, standard\n"
    "input for -) with GMP alone: that it is a result line in the form the\n"
    "search writes, that N divides the number it names, and that N is a\n"
    "probable prime. Prints each line with \"ok\" and the factor's name, or\n"
    "with the reason it fails; bytes that are not printable ASCII are shown\n"
    "escaped (\\r, \\t, \\xhh, and \\\\ for a backslash). Exit status 0 when\n"
    "every line of every file holds, 1 otherwise.\n";

// Bytes of an overlong line that its verdict shows.
constexpr std::size_t shown_bytes_of_overlong_line = 64;

// The errno of the first write to standard output that failed; 0 while
// none has. A reader that went away (head -c1) leaves EPIPE here, with
// SIGPIPE ignored.
int output_error = 0;

struct tally {
  unsigned long lines = 0;
  unsigned long failed = 0;
  range_ledger ranges;  // records of searched ranges, judged at the end
};

// Why a line fails, after "fails, ".
const char* reason(claim_verdict verdict) {
  switch (verdict) {
    case claim_verdict::holds: break;
    case claim_verdict::k_even: return "k is even: N has another form, with k odd";
    case claim_verdict::a_above_12: return "a is above 12";
    case claim_verdict::common_factor: return "a and b share a factor";
    case claim_verdict::too_large: return "N is not below 2^2048";
    case claim_verdict::m_not_below_n: return "m is not below n";
    case claim_verdict::does_not_divide: return "N does not divide";
    case claim_verdict::composite: return "N divides but is composite";
  }
  return "";
}

// Checks one line; prints its verdict. name is the file's name as shown.
void verify_line(const std::string& name, unsigned long number, const held_line& line,
                 tally& counts) {
  ++counts.lines;
  if (line.cut()) {
    // Far longer than any result line: not read as one, and shown only in
    // part, so that its verdict stays one line of a terminal's width.
    ++counts.failed;
    std::printf("%s:%lu: not a result line (%llu bytes, longer than %zu; the first %zu shown): "
                "%s\n",
                name.c_str(), number, static_cast<unsigned long long>(line.length),
                max_line_bytes, shown_bytes_of_overlong_line,
                shown_text(std::string_view(line.text).substr(0, shown_bytes_of_overlong_line))
                    .c_str());
    return;
  }
  const std::string shown = shown_text(line.text);
  const std::string where = name + ":" + std::to_string(number);
  if (const auto record = read_search_record(line.text)) {
    const char* fault = record_count_fault(*record);
    if (fault == nullptr) {
      counts.ranges.add_record(*record, shown, where);
    } else {
      ++counts.failed;
      std::printf("%s: %s: fails, %s\n", where.c_str(), shown.c_str(), fault);
    }
    return;
  }
  const auto claim = read_result_line(line.text);
  if (!claim) {
    ++counts.failed;
    std::printf("%s:%lu: not a result line: %s\n", name.c_str(), number, shown.c_str());
    return;
  }
  const claim_verdict verdict = check_claim(*claim);
  if (verdict == claim_verdict::holds) {
    counts.ranges.add_result(*claim, shown, where);
    std::printf("%s: ok, %s\n", shown.c_str(), table_notation(*claim).c_str());
    return;
  }
  std::printf("%s:%lu: %s: fails, %s\n", name.c_str(), number, shown.c_str(), reason(verdict));
  ++counts.failed;
}

// Checks every line of a file ("-": standard input); false when it cannot
// be read to its end. The lines read before a failure are still checked.
bool verify_file(const std::string& file, tally& counts) {
  const bool standard_input = file == "-";
  const std::string name = standard_input ? "(standard input)" : shown_text(file);
  const int fd = standard_input ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "sorvek-verify: cannot read `%s': %s\n", name.c_str(),
                 std::strerror(errno));
    return false;
  }
  line_reader reader(fd);
  held_line line;
  unsigned long number = 0;
  // Once standard output has failed no verdict can arrive: the rest is
  // left unread, and the run fails.
  while (output_error == 0 && reader.next(line)) {
    verify_line(name, ++number, line, counts);
    if (std::ferror(stdout)) output_error = errno != 0 ? errno : EIO;
  }
  if (!standard_input) close(fd);
  if (reader.error() != 0) {
    std::fprintf(stderr, "sorvek-verify: cannot read `%s': %s\n", name.c_str(),
                 std::strerror(reader.error()));
    return false;
  }
  return true;
}

// Whether everything printed reached standard output; says why not, once,
// on standard error.
bool standard_output_written() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (output_error == 0 && !flushed) output_error = errno != 0 ? errno : EIO;
  if (flushed && !std::ferror(stdout)) return true;
  // Without a failed write seen, the one that failed is one whose errno is
  // gone.
  std::fprintf(stderr, "sorvek-verify: could not write standard output%s%s\n",
               output_error != 0 ? ": " : "",
               output_error != 0 ? std::strerror(output_error) : "");
  return false;
}

}  // namespace

// What main does; an allocation that fails throws std::bad_alloc.
static int run(int argc, char** argv) {
  // A reader of standard output that goes away would end the run by
  // SIGPIPE without a word; ignored, the write fails with EPIPE, and the
  // run says so and exits 1, as sorvek and sorvek-range do.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 ||
                    std::strcmp(argv[1], "--version") == 0)) {
    if (argv[1][2] == 'h') {
      std::fputs(usage_line, stdout);
      std::fputs(help_text, stdout);
    } else {
      std::printf("sorvek-verify %s\n", sorvek::version);
    }
    return standard_output_written() ? 0 : 1;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr,
                   "sorvek-verify: `%s' is not a file name: the arguments are files to check, "
                   "or --help or --version alone (./%s names a file).\n%s",
                   shown_text(argv[i]).c_str(), shown_text(argv[i]).c_str(), usage_line);
      return 1;
    }
  }
  tally counts;
  bool all_read = true;
  if (argc < 2) {
    all_read = verify_file(sorvek::factors_file_name, counts);
  } else {
    for (int i = 1; i < argc; ++i) all_read = verify_file(argv[i], counts) && all_read;
  }
  counts.failed += counts.ranges.finish();
  const char* plural = counts.lines == 1 ? "" : "s";
  if (counts.lines > 0 && counts.failed == 0) {
    std::printf("%lu line%s verified.\n", counts.lines, plural);
  } else if (counts.lines > 0) {
    std::printf("%lu of %lu line%s failed.\n", counts.failed, counts.lines, plural);
  }
  const bool written = standard_output_written();
  return all_read && written && counts.failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Under a memory limit: one line, never an abort.
    std::fflush(stdout);
    std::fputs("sorvek-verify: not enough memory\n", stderr);
    return 1;
  }
}
