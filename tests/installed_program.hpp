// Where an installed program is: the first executable of that name on the
// PATH or in the system directories, which an ordinary user's PATH may
// lack (munged, slurmctld and sshd live in /usr/sbin). Empty when it is
// not installed.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace sorvek::test_support {

inline std::string installed_program(const std::string& name) {
  const char* path = getenv("PATH");
  const std::string directories = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= directories.size();) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = directories.substr(start, end - start);
    if (!directory.empty()) {
      const std::string candidate = directory + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace sorvek::test_support
