// read_search_record, range_ledger: the record's counts are read as
// unsigned decimals; the times and the date are not checked.
#include "verify/search_record.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

namespace sorvek::verify {

namespace {

// Splits a record line into fields, turns eight of them into integers, tests whether the counts
// agree with one another, and matches records against result lines. The ledger only gathers until
// finish compares each record with the stored results, so the two kinds may be added in any order.
// finish does not call record_count_fault; that is a separate check. read_number accepts a field
// only when from_chars consumes all of it, so an empty field, a sign, a trailing character or an
// overflow is refused.
template <typename T>
bool read_number(std::string_view field, T& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size() && !field.empty();
}

}  // namespace

std::optional<search_record> read_search_record(std::string_view line) {
  std::vector<std::string_view> fields;
  // A stray space adds an empty field instead of being skipped; <= rather than < keeps the one
  // after a trailing space.
  for (std::size_t at = 0; at <= line.size();) {
    const std::size_t space = std::min(line.find(' ', at), line.size());
    fields.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  search_record r;
  if (fields.size() != 14 || fields[0] != "searched" || !read_number(fields[3], r.n)) return {};
  std::uint64_t* counts[] = {&r.k0, &r.k1, &r.total, &r.by_sieve, &r.by_prp, &r.tested, &r.factors};
  for (std::size_t i = 0; i < 7; ++i) {
    if (!read_number(fields[4 + i], *counts[i])) return {};
  }
  return r;
}

const char* record_count_fault(const search_record& r) {
  if (r.k0 % 2 == 0 || r.k1 % 2 == 0) return "K0 and K1 are not both odd";
  // From 3 to 9 this gives (9 - 3) / 2 + 1 = 4; a reversed range counts 0 instead of wrapping.
  const std::uint64_t odd_k = r.k1 < r.k0 ? 0 : (r.k1 - r.k0) / 2 + 1;
  if (r.total != odd_k) return "TOTAL is not the number of odd k from K0 to K1";
  // Subtracting from total, each time after a bound check, avoids a sum that could wrap past 2^64
  // and still match.
  if (r.by_sieve > r.total || r.by_prp > r.total - r.by_sieve ||
      r.tested != r.total - r.by_sieve - r.by_prp) {
    return "the counts do not add up to TOTAL";
  }
  return nullptr;
}

void range_ledger::add_result(const result_claim& claim, const std::string& shown,
                              const std::string& where) {
  std::uint64_t k = 0;
  // A k of 2^64 or more is dropped, as no record's bounds can reach it.
  if (read_number(std::string_view(claim.k), k)) results_.push_back({claim.n, k, shown, where});
}

void range_ledger::add_record(const search_record& record, const std::string& shown,
                              const std::string& where) {
  records_.push_back({record, shown, where});
}

unsigned long range_ledger::finish() {
  unsigned long failed = 0;
  std::map<std::string, std::string> first_seen;  // shown line -> where
  std::set<std::string> flagged;
  for (const entry& e : records_) {
    std::set<std::string> distinct;
    for (const result& r : results_) {
      if (r.n != e.record.n || r.k < e.record.k0 || r.k > e.record.k1) continue;
      distinct.insert(r.shown);
      const auto [seen, first] = first_seen.emplace(r.shown, r.where);
      // Overlapping records meet the same stored result twice; an equal where tells that from a
      // true repeat, and flagged limits each repeat to one message.
      if (!first && seen->second != r.where && flagged.insert(r.where).second) {
        std::printf("%s: %s: comes again, first at %s\n", r.where.c_str(), r.shown.c_str(),
                    seen->second.c_str());
      }
    }
    if (distinct.size() == e.record.factors) {
      std::printf("%s: ok, %lu result lines of its range\n", e.shown.c_str(),
                  static_cast<unsigned long>(distinct.size()));
      continue;
    }
    ++failed;
    std::printf("%s: %s: fails, %lu result lines of its range expected, %lu found\n",
                e.where.c_str(), e.shown.c_str(), static_cast<unsigned long>(e.record.factors),
                static_cast<unsigned long>(distinct.size()));
  }
  return failed;
}

}  // namespace sorvek::verify
