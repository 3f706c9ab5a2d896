// Bytes of an untrusted line or file name made safe to show on a terminal.
#pragma once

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

}  // namespace sorvek::verify
