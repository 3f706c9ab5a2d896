// The result lines that an interrupted leg of a resumed search appended to
// factors.txt after its checkpoint was written. The search resumes at the
// checkpoint's k and finds them again; each is then printed and counted but
// not appended twice. A checkpoint is written at a block boundary before any
// k past it is searched, so every such line lies past the file's size at
// that moment, which the checkpoint keeps.
#pragma once

#include <cstdint>
#include <string_view>

namespace sorvek {

// Reads the file at path from byte offset on (from its start when it is now
// shorter) and keeps its whole result lines for N = k*2^n+1 with
// k_first <= k <= k_last, replacing any kept before. A missing file holds
// none. Returns 0 or the errno of the read that failed.
int load_recorded_lines(const char* path, std::uint64_t offset, std::uint32_t n,
                        std::uint64_t k_first, std::uint64_t k_last);

// Whether line, with its newline, is one of the kept lines; if so it is no
// longer kept, so that a second finding of it is appended.
bool take_recorded_line(std::string_view line);

// Whether some kept line has not been found again. A checkpoint written
// meanwhile must keep the offset they were read from, or a leg resumed
// from it would not know them.
bool recorded_lines_pending();

}  // namespace sorvek
