// The durable append of a result line to factors.txt, the search's record of
// what it found: every program that records a factor goes through it.
#pragma once

#include "config.hpp"

#include <string_view>

namespace sorvek {

// Appends line, one whole line ending in '\n', to the file at path
// (factors.txt in the current directory unless another is named), and
// forces it to disk before returning, so that a factor that is shown
// afterwards survives a crash. The file is opened for appending and the
// line goes in one write, so that searches sharing the directory never
// interleave their lines; created with the permissions the umask leaves.
// Where the file does not end in a newline (a fragment left by a full disk
// or a file size limit), the line starts with one of its own, so that it is
// not glued to the fragment. The file is never truncated or rewritten.
// Returns 0, or the errno of the step that failed (EINVAL for a line
// without its newline).
int append_line_durably(std::string_view line, const char* path = factors_file_name);

}  // namespace sorvek
