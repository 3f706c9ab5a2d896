// The last check of a run's standard output, shared by the search programs.
#pragma once

namespace sorvek {

// Flushes standard output; false, with "<program>: could not write standard
// output" and the reason on standard error, when some of it could not be
// written.
bool output_written(const char* program);

}  // namespace sorvek
