// shown_text: printable ASCII as it is, every other byte as an escape.
#include "verify/shown_text.hpp"

namespace sorvek::verify {

// Turns arbitrary bytes into printable ASCII, with shown_text as the one escaper behind the other
// functions. shown_cut takes the prefix before escaping, so its limit counts input bytes: 64 ESC
// bytes become 256 characters. shown_message splits at newlines first, because shown_text would
// turn them into "\x0a".
std::string shown_text(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, 0xe9 would be negative and index outside hex; as unsigned it gives
    // "\xe9".
    const auto byte = static_cast<unsigned char>(c);
    // Tested before the printable range, which includes the backslash.
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte >= 0x20 && byte <= 0x7e) {
      shown += c;
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\t') {
      shown += "\\t";
    } else {
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 15];
    }
  }
  return shown;
}

namespace {

// shown_text of text cut to max_bytes, and its length when it was cut.
std::string shown_cut(std::string_view text, std::size_t max_bytes, std::string_view quote_open,
                      std::string_view quote_close) {
  std::string shown(quote_open);
  shown += shown_text(text.substr(0, max_bytes));
  shown += quote_close;
  if (text.size() > max_bytes) {
    shown += " (" + std::to_string(text.size()) + " bytes, the first " +
             std::to_string(max_bytes) + " shown)";
  }
  return shown;
}

}  // namespace

std::string shown_argument(std::string_view text) {
  return shown_cut(text, shown_argument_bytes, "", "");
}

std::string quoted_argument(std::string_view text) {
  return shown_cut(text, shown_argument_bytes, "`", "'");
}

std::string shown_message(std::string_view text, std::size_t max_line_bytes) {
  std::string shown;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    shown += shown_cut(text.substr(0, end), max_line_bytes, "", "");
    // Without this break, npos + 1 would wrap to 0, remove nothing and loop forever.
    if (end == text.npos) break;
    shown += '\n';
    text.remove_prefix(end + 1);
  }
  return shown;
}

}  // namespace sorvek::verify
