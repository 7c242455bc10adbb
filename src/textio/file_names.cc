/*
 * Copies a name unchanged into both its canonical form and its host path, and answers any pattern
 * with an empty list.
 */
#include "textio/file_names.h"

namespace textio {

HostName CanonicalName(std::string_view name, host::FileSystem& fileSystem) {
  (void)fileSystem;
  HostName resolved;
  resolved.canonical = std::string(name);
  resolved.hostPath = std::string(name);
  return resolved;
}

}  // namespace textio

namespace textio {

std::vector<std::string> MatchingFiles(const HostName& pattern, host::FileSystem& fileSystem) {
  (void)pattern;
  (void)fileSystem;
  return {};
}

}  // namespace textio
