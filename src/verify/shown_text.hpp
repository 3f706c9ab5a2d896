// Bytes of an untrusted line, file name or argument made safe to show on a
// terminal: sorvek-verify's verdicts, and every program's messages that
// echo what they were given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvek::verify {

// text with every byte that is not printable ASCII (0x20 to 0x7e) escaped:
// "\r", "\t", and "\xhh" with two lower-case hex digits for the others
// (a NUL is "\x00", ESC "\x1b"); a backslash is shown as "\\", so that each
// escape stands for one byte and no byte of the text can pass for one. An
// ordinary result line is shown unchanged, and no byte can move the cursor
// back over a verdict or cut the shown line short.
std::string shown_text(std::string_view text);

// An argument shown in a message is cut to this many bytes: enough for any
// number or option a user means, short enough for one terminal line.
inline constexpr std::size_t shown_argument_bytes = 64;

// text as shown_text shows it; a text longer than shown_argument_bytes
// shows its first shown_argument_bytes bytes, then its length:
// "abc... (102400 bytes, the first 64 shown)".
std::string shown_argument(std::string_view text);

// shown_argument in quotes, the length after them: "`abc...' (102400
// bytes, the first 64 shown)".
std::string quoted_argument(std::string_view text);

// Every line of text, a message of another program (one that echoes the
// options it was given), through quoted_argument's rules without its
// quotes: escaped, each line cut to max_line_bytes with its length given,
// the newlines kept.
std::string shown_message(std::string_view text, std::size_t max_line_bytes);

}  // namespace sorvek::verify
