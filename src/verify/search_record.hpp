// A line of searched.txt, the range runner's record of a range searched to
// its end, read back and checked against the result lines read with it:
//   searched VERSION PATH N K0 K1 TOTAL BY_SIEVE BY_PRP TESTED FACTORS WALL CPU DATE
// TOTAL must be the number of odd k from K0 to K1 and the sum of the next
// three counts, and the files read must hold FACTORS distinct result lines
// with that n and K0 <= k <= K1; a result line of its range that comes
// again is flagged.
#pragma once

#include "verify/result_line.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvek::verify {

struct search_record {
  std::uint32_t n;
  std::uint64_t k0, k1, total, by_sieve, by_prp, tested, factors;
};

// The record of a line of the 14 fields, the first "searched"; none for any
// other line.
std::optional<search_record> read_search_record(std::string_view line);

// Why a record's counts fail, after "fails, "; null when they hold.
const char* record_count_fault(const search_record& record);

// The records and result lines of every file read, judged together once
// all are read.
class range_ledger {
 public:
  // where: "file:line"; shown: the line as printed.
  void add_result(const result_claim& claim, const std::string& shown, const std::string& where);
  void add_record(const search_record& record, const std::string& shown, const std::string& where);

  // Prints each record's verdict and each result line of a record's range
  // that comes again; the number of records that fail.
  unsigned long finish();

 private:
  struct entry {
    search_record record;
    std::string shown, where;
  };
  struct result {
    std::uint32_t n;
    std::uint64_t k;
    std::string shown, where;
  };
  std::vector<entry> records_;
  std::vector<result> results_;  // those with k below 2^64, the largest k a range holds
};

}  // namespace sorvek::verify
