// A chunk searched in legs. Each chunk's sorvek runs with a checkpoint of
// its own in the work folder; a leg stopped by a signal, or killed, leaves
// its output and its checkpoint, and the next leg resumes there and prints
// only the result lines past that point, then the summary of the whole
// chunk. Before a chunk is searched again its output is set aside as a leg
// file, never overwritten, so that the result lines before the resume
// point stay in the folder.
//
// The chunk's result lines are those of its legs and of its output, each
// line once, in the order they were first printed: a search finds the same
// lines for the same k, so a line two legs printed (a leg runs past its
// last checkpoint before it is killed) is one line. The summary and the
// range are those of the output alone, the last leg.
#pragma once

#include "range/chunk_output.hpp"
#include "range/chunk_plan.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace sorvek::range {

// "<folder>/<first>-<last>.checkpoint", the file SORVEK_CHECKPOINT names
// for chunk c's sorvek.
std::string checkpoint_file(const std::string& folder, const chunk& c);

// "<folder>/<first>-<last>.leg<leg>.out", leg 1 the first set aside.
std::string leg_file(const std::string& folder, const chunk& c, unsigned leg);

// Renames chunk c's output, when it holds anything, to the first leg file
// not yet taken. A rename: an interruption leaves the output either where
// it was or set aside whole. False, with errno set, when it fails.
bool set_output_aside(const std::string& folder, const chunk& c);

// The output of the last leg with the result lines of all legs, each once.
// legs are the texts of the leg files in their order.
chunk_output join_legs(const std::vector<std::string>& legs, std::string_view output);

// join_legs of chunk c's files in the work folder.
chunk_output read_chunk_legs(const std::string& folder, const chunk& c);

}  // namespace sorvek::range
