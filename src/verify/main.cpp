// sorvek-verify [FILE ...]: re-checks every result line of the files
// (factors.txt by default) with GMP alone and prints, for each line, the
// line and "ok" with the factor's name in the public tables' notation, or
// the reason it fails. Reads the files, never writes them. Exit status 0
// only when every line of every file holds.
#include "verify/check_claim.hpp"
#include "verify/result_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace sorvek::verify;

struct tally {
  unsigned long lines = 0;
  unsigned long failed = 0;
};

// Why a line fails, after "fails, ".
const char* reason(claim_verdict verdict) {
  switch (verdict) {
    case claim_verdict::holds: break;
    case claim_verdict::k_even: return "k is even: N has another form, with k odd";
    case claim_verdict::a_above_12: return "a is above 12";
    case claim_verdict::common_factor: return "a and b share a factor";
    case claim_verdict::too_large: return "N is not below 2^704";
    case claim_verdict::m_not_below_n: return "m is not below n";
    case claim_verdict::does_not_divide: return "N does not divide";
    case claim_verdict::composite: return "N divides but is composite";
  }
  return "";
}

// Checks one line; prints its verdict.
void verify_line(const std::string& file, unsigned long number, const std::string& line,
                 tally& counts) {
  ++counts.lines;
  const auto claim = read_result_line(line);
  if (!claim) {
    ++counts.failed;
    std::printf("%s:%lu: not a result line: %s\n", file.c_str(), number, line.c_str());
    return;
  }
  const claim_verdict verdict = check_claim(*claim);
  if (verdict == claim_verdict::holds) {
    std::printf("%s: ok, %s\n", line.c_str(), table_notation(*claim).c_str());
    return;
  }
  std::printf("%s:%lu: %s: fails, %s\n", file.c_str(), number, line.c_str(), reason(verdict));
  ++counts.failed;
}

// Checks every line of a file; false when it cannot be read.
bool verify_file(const std::string& file, tally& counts) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "sorvek-verify: cannot read `%s': %s\n", file.c_str(),
                 std::strerror(errno));
    return false;
  }
  std::string line;
  unsigned long number = 0;
  while (std::getline(in, line)) verify_line(file, ++number, line, counts);
  if (in.bad()) {
    std::fprintf(stderr, "sorvek-verify: error reading `%s'\n", file.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tally counts;
  bool all_read = true;
  if (argc < 2) {
    all_read = verify_file("factors.txt", counts);
  } else {
    for (int i = 1; i < argc; ++i) all_read = verify_file(argv[i], counts) && all_read;
  }
  const char* plural = counts.lines == 1 ? "" : "s";
  if (counts.lines > 0 && counts.failed == 0) {
    std::printf("%lu line%s verified.\n", counts.lines, plural);
  } else if (counts.lines > 0) {
    std::printf("%lu of %lu line%s failed.\n", counts.failed, counts.lines, plural);
  }
  return all_read && counts.failed == 0 ? 0 : 1;
}
