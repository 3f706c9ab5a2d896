// The checkpoint's text and its strict reading. A checkpoint is at most a
// few hundred bytes: a file over max_checkpoint_bytes is not one, and is
// never read further.
#include "driver/checkpoint_text.hpp"

#include "config.hpp"
#include "driver/version.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace sorvek {

namespace {

// Turns a checkpoint_state into lines of text and back. format_checkpoint writes the header, the
// version, one line per field and last a checksum of all the bytes before it. parse_checkpoint
// tests the checksum first, then the lines in their written order, then whether the search is the
// same and the numbers can belong together; the first failed test is returned as a fault with a
// phrase that run_checkpoint::open prints after the file name. The field enum, field_keys and the
// values arrays share one order, so a new field goes in the same place in each.
constexpr std::string_view header_line = "sorvek checkpoint";
constexpr std::string_view checksum_key = "checksum=";

// The keys after the header and the version, in their order.
enum field : int {
  f_n, f_k0, f_k1, f_next_k, f_sieve_survivors, f_prp_count, f_factors, f_unrecorded,
  f_factors_offset, field_count
};
// The "=" is part of the key, so "factors=" does not match a line that begins with
// "factors_offset=".
constexpr std::array<std::string_view, field_count> field_keys = {
    "n=", "k0=", "k1=", "next_k=", "sieve_survivors=", "prp_count=", "factors=", "unrecorded=",
    "factors_offset="};

// 64-bit FNV-1a: offset basis 14695981039346656037, prime 2^40 + 435.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 14695981039346656037u;
  for (const char c : text) {
    // Plain char may be signed; without the cast a byte of 0x80 or more would also flip the upper
    // bits of h on such platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211u;
  }
  return h;
}

// A decimal number as format_checkpoint writes it: digits only, no leading
// zero but in 0 itself, within 64 bits.
bool read_decimal(std::string_view text, std::uint64_t& value) {
  // Each number has one spelling: "0" passes, "" and "007" do not.
  if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
  // An unsigned from_chars takes no sign.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses "12x", and the error test refuses 18446744073709551616, one past the
  // largest value.
  return error == std::errc() && end == text.data() + text.size();
}

std::string describe_search(std::uint32_t n, std::uint64_t k0, std::uint64_t k1) {
  char text[96];
  // At most 67 characters, with a 10-digit n and two 20-digit k, so the text is not cut.
  std::snprintf(text, sizeof text, "k*2^%" PRIu32 "+1, %" PRIu64 " <= k <= %" PRIu64, n, k0, k1);
  return text;
}

checkpoint_reading refused(checkpoint_fault fault, std::string why) {
  checkpoint_reading r;
  r.fault = fault;
  r.why = std::move(why);
  return r;
}

}  // namespace

std::string format_checkpoint(const checkpoint_state& s) {
  const std::array<std::uint64_t, field_count> values = {
      s.range.n, s.range.k0, s.range.k1, s.next_k, s.sieve_survivors, s.prp_count,
      s.factors.reported, s.factors.unrecorded, s.factors_offset};
  std::string text(header_line);
  text += "\nversion=";
  text += version;
  text += '\n';
  for (int f = 0; f < field_count; ++f) {
    text += field_keys[f];
    text += std::to_string(values[f]);
    text += '\n';
  }
  char checksum[17];
  // Zero-padded to 16 digits, plus the terminator. The hash is taken before the key is appended,
  // and parse_checkpoint hashes the same prefix.
  std::snprintf(checksum, sizeof checksum, "%016" PRIx64, fnv1a(text));
  text += checksum_key;
  text += checksum;
  text += '\n';
  return text;
}

checkpoint_reading parse_checkpoint(std::string_view text, const search_range& search) {
  if (text.empty() || text.back() != '\n') {
    return refused(checkpoint_fault::truncated, "is truncated: it does not end in a newline");
  }
  // The search starts before the final newline. In "a=1\nb=2\n", of 8 bytes, it goes back from
  // index 6 to the newline at 3, so the last line is "b=2". For a lone newline the subtraction
  // wraps to npos, and the last line comes out empty and is refused below.
  const std::size_t last_start = text.rfind('\n', text.size() - 2) + 1;  // npos + 1 is 0
  const std::string_view last = text.substr(last_start, text.size() - 1 - last_start);
  if (!last.starts_with(checksum_key)) {
    return refused(checkpoint_fault::truncated, "is truncated: it has no checksum line");
  }
  char expected[17];
  std::snprintf(expected, sizeof expected, "%016" PRIx64, fnv1a(text.substr(0, last_start)));
  // Compared as text, so upper-case digits or a different length are refused as well.
  if (last.substr(checksum_key.size()) != expected) {
    return refused(checkpoint_fault::corrupt, "is corrupt: its checksum does not match");
  }

  std::string_view body = text.substr(0, last_start);
  int line_number = 0;
  // Takes one line off the front of body and counts it for bad_line. Once body is empty it yields
  // an empty line, which matches no key.
  auto next_line = [&]() {
    const std::size_t end = body.find('\n');
    const std::string_view line = body.substr(0, end);
    body.remove_prefix(end == body.npos ? body.size() : end + 1);
    ++line_number;
    return line;
  };
  auto bad_line = [&]() {
    return refused(checkpoint_fault::corrupt, "is corrupt: line " + std::to_string(line_number) +
                                                  " is not what a checkpoint holds");
  };
  if (next_line() != header_line) return bad_line();
  const std::string_view version_line = next_line();
  if (!version_line.starts_with("version=")) return bad_line();
  const std::string_view file_version = version_line.substr(8);
  // Shown in the refusal: a version is a short run of printable characters.
  if (file_version.empty() || file_version.size() > 32 ||
      std::any_of(file_version.begin(), file_version.end(),
                  [](char c) { return c <= ' ' || c > '~'; })) {
    return bad_line();
  }
  // Tested before the fields, so that a file of another version is refused for its version and not
  // for a line this one does not know.
  if (file_version != version) {
    return refused(checkpoint_fault::other_version,
                   "was written by sorvek " + std::string(file_version) + ", not " + version);
  }
  std::array<std::uint64_t, field_count> values{};
  for (int f = 0; f < field_count; ++f) {
    const std::string_view line = next_line();
    if (!line.starts_with(field_keys[f]) ||
        !read_decimal(line.substr(field_keys[f].size()), values[f])) {
      return bad_line();
    }
  }
  if (!body.empty()) {
    // Called only to move line_number on to the surplus line, 12, which the message names.
    next_line();
    return bad_line();
  }
  // Tested before the cast, which would turn 4294967301 into 5 and could then match the search's
  // n.
  if (values[f_n] > UINT32_MAX) return refused(checkpoint_fault::corrupt, "is corrupt: n is too large");
  const auto n = static_cast<std::uint32_t>(values[f_n]);
  if (n != search.n || values[f_k0] != search.k0 || values[f_k1] != search.k1) {
    return refused(checkpoint_fault::other_search,
                   "is for " + describe_search(n, values[f_k0], values[f_k1]) + ", not " +
                       describe_search(search.n, search.k0, search.k1));
  }
  checkpoint_state s;
  s.range = search;
  s.next_k = values[f_next_k];
  s.sieve_survivors = values[f_sieve_survivors];
  s.prp_count = values[f_prp_count];
  s.factors = {values[f_factors], values[f_unrecorded]};
  s.factors_offset = values[f_factors_offset];
  // next_k - k0' is a whole number of blocks, so next_k is odd; it is k0'
  // itself for an empty range, whose k1' is below k0'.
  const bool boundary = s.next_k >= search.k0 && (s.next_k - search.k0) % block_k_span == 0 &&
                        (s.next_k == search.k0 || s.next_k <= search.k1);
  // The boundary test comes first, so next_k is not below k0 in the subtraction. Half the distance
  // is the number of odd k already searched, which bounds the survivors; at next_k = k0 the
  // survivors and prp_count must both be 0.
  if (!boundary ||
      s.sieve_survivors > (s.next_k - search.k0) / 2 || s.prp_count > s.sieve_survivors ||
      s.factors.unrecorded > s.factors.reported) {
    return refused(checkpoint_fault::corrupt, "is corrupt: its counts cannot be this search's");
  }
  checkpoint_reading r;
  r.state = s;
  return r;
}

}  // namespace sorvek
