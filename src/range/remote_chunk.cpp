// The remote side of a chunk, in the command's order: a chunk of this
// machine execs the local sorvek at once; elsewhere the shipped copy's path
// is taken in the working directory parallel starts the job in (the login
// directory, or --workdir), a folder is made with mktemp, an EXIT trap
// removes it however the chunk ends, and sorvek runs in it.
//
// The shell waits for sorvek with `wait', which a signal interrupts at
// once, rather than as a foreground command, after whose end alone a trap
// would run: parallel stops a remote job with TERM to its process group and
// KILL soon after, and the folder must be gone before that. Each signal
// that parallel and a closed connection bring (TERM, again 200 ms later;
// HUP; PIPE) is passed on to sorvek once and ends the shell, which ignores
// them all while it exits: one in the middle of the EXIT trap would end it
// before rm. Nothing in the traps writes, since a write to a connection
// that is gone brings SIGPIPE. Started in the background, sorvek ignores
// SIGINT, as sh makes it; no terminal there sends it, and the INT trap
// passes on one sent to the shell. The exit status is sorvek's, or 128 +
// the signal that ended the shell.
#include "range/remote_chunk.hpp"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace sorvek::range {

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

namespace {

// This machine's name, as a file name may hold it.
std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "host";
  std::string safe;
  for (const char* c = name; *c != '\0'; ++c) {
    const bool plain = std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.';
    safe += plain ? *c : '_';
  }
  return safe.empty() ? "host" : safe;
}

}  // namespace

shipped_program plan_shipping(const std::string& folder, const std::string& program) {
  // Appended piece by piece: g++ 12 takes "." + a temporary string for an
  // overlapping copy (-Wrestrict).
  std::string name = ".";
  name += std::filesystem::path(folder).filename().string();
  name += '-';
  name += host_name();
  const std::string file = "/" + program;
  return {folder + "/" + name + file, folder + "/./" + name + file, name + file};
}

bool place_shipped_copy(const std::string& sorvek, const shipped_program& shipped) {
  namespace fs = std::filesystem;
  const fs::path copy = shipped.local_copy;
  std::error_code error;
  fs::remove_all(copy.parent_path(), error);
  if (!fs::create_directory(copy.parent_path(), error)) return false;
  // A link costs nothing; a build folder on another file system needs a copy.
  fs::create_hard_link(sorvek, copy, error);
  return !error || fs::copy_file(sorvek, copy, error);
}

void remove_shipped_copy(const shipped_program& shipped) {
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(shipped.local_copy).parent_path(), error);
}

std::string chunk_command(const std::string& sorvek, std::uint32_t n,
                          const shipped_program* shipped) {
  const std::string words = quoted(sorvek) + " {1} {2} " + std::to_string(n);
  if (shipped == nullptr) return words;
  const std::string script =
      "[ \"$PARALLEL_SSHLOGIN\" = : ] && exec \"$0\" \"$@\"; "
      "b=\"$PWD/" + shipped->remote_path + "\"; "
      "d=$(mktemp -d \"${TMPDIR:-/tmp}/sorvek-chunk.XXXXXX\") || exit 1; "
      "trap 'cd / && rm -rf \"$d\"' EXIT; "
      "s() { trap '' TERM HUP INT PIPE; kill -$1 $c 2>/dev/null; exit $2; }; "
      "trap 's TERM 143' TERM; trap 's HUP 129' HUP; trap 's INT 130' INT; "
      "trap 's PIPE 141' PIPE; "
      "cd \"$d\" || exit 1; \"$b\" \"$@\" & c=$!; wait $c";
  return "sh -c " + quoted(script) + " " + words;
}

std::string missing_library(std::string_view line) {
  const std::string_view marker = ": error while loading shared libraries: ";
  const std::size_t at = line.find(marker);
  if (at == line.npos) return {};
  const std::string_view rest = line.substr(at + marker.size());
  const std::size_t end = rest.find(": cannot open shared object file");
  return end == rest.npos || end == 0 ? std::string() : std::string(rest.substr(0, end));
}

}  // namespace sorvek::range
