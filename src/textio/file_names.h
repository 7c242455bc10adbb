#ifndef QUILMAR_TEXTIO_FILE_NAMES_H_
#define QUILMAR_TEXTIO_FILE_NAMES_H_

// File names as the run sees them: the canonical drive-and-path form that is
// a file's identity, and the host path under which the file is reached.

#include <string>
#include <string_view>
#include <vector>

#include "host/posix_file.h"

namespace textio {

// A file name resolved for the host.
struct HostName {
  std::string canonical;  // drive, colon, path; the identity of the file
  std::string hostPath;   // the path handed to the host's file system
  bool wildcard = false;  // the last part holds "*" or "?"
};

// Resolves `name` into its canonical form and its host path.
// Raises 64 "Bad file name" and 68 "Device unavailable".
HostName CanonicalName(std::string_view name, host::FileSystem& fileSystem);

// The host paths of the ordinary files that a name with wildcards matches,
// in the order the host lists them. Letter case is ignored.
std::vector<std::string> MatchingFiles(const HostName& pattern, host::FileSystem& fileSystem);

}  // namespace textio

#endif  // QUILMAR_TEXTIO_FILE_NAMES_H_
