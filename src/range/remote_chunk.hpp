// A chunk run on an ssh host needs nothing installed there but the GMP and
// primesieve libraries: GNU parallel ships a copy of this machine's sorvek
// to each host once (--basefile, removed after the last job by --cleanup),
// and every chunk runs in a temporary folder of its own, removed when it
// ends, so that the host's factors.txt and anything else sorvek writes
// leave no trace in the login directory. Its result lines come home in its
// standard output and reach factors.txt here through the harvest. Chunks
// run on this machine (`:') run the local sorvek in the current directory,
// as they would without ssh hosts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvek::range {

// The copy of sorvek that parallel ships, kept in the work folder while the
// run goes on. Its folder, named after the work folder and this machine, is
// what parallel makes in the remote working directory: parallel removes it
// at its end but not when it is interrupted, and then the next run of the
// range, which ships to the same name, removes it at its own end.
struct shipped_program {
  std::string local_copy;    // <work folder>/.<work folder name>-<this host>/<program>
  std::string basefile;      // <work folder>/./<name>/<program>, for --basefile
  std::string remote_path;   // <name>/<program>, in the remote working directory
};

// Where the copy of the program named program goes for this run; folder is
// an absolute path.
shipped_program plan_shipping(const std::string& folder, const std::string& program);

// Makes the copy of the chunk program at sorvek (a hard link where the
// file system allows); false when it cannot be made.
bool place_shipped_copy(const std::string& sorvek, const shipped_program& shipped);

// Removes the copy and its folder.
void remove_shipped_copy(const shipped_program& shipped);

// text in single quotes for sh, each ' inside written as '\''.
std::string quoted(const std::string& text);

// The command parallel runs for each chunk, "{1} {2}" being its first and
// last k: `sorvek first last n'. With shipped, a chunk that parallel sends
// to another machine runs the shipped sorvek there instead, in a fresh
// folder under $TMPDIR (else /tmp); the command is then one line of POSIX
// sh run through `sh -c', which any login shell of the host runs.
std::string chunk_command(const std::string& sorvek, std::uint32_t n,
                          const shipped_program* shipped);

// The library that the dynamic loader could not find, from the line it
// writes when a program cannot start ("<program>: error while loading
// shared libraries: libgmp.so.10: cannot open shared object file: No such
// file or directory"); empty for any other line.
std::string missing_library(std::string_view line);

}  // namespace sorvek::range
