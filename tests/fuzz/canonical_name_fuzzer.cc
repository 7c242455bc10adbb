// Fuzzes CanonicalName: the input is a file name, resolved against a fixed
// working directory C:\FUZZ\WORK of an in-memory file system.
//
// Checks: only 64 or 68 stop it, and 68 exactly when a drive letter other
// than C is given; a result starts with "C:" and a separator, has no small
// letters, at most 129 bytes, no "." or ".." part and every part in the
// 8-plus-3 shape; a wildcard left in the last part is marked; the host path is
// absolute, and ends with "/" when the name ends with a separator; the
// canonical form resolves to itself; and resolving through a ListingCache
// gives the same result as resolving on the host directly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "channels/file_names.h"
#include "channels/listing_cache.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void CheckParts(std::string_view canonical) {
  std::string_view path = canonical.substr(2);
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view part = path.substr(at, end - at);
    if (part == "." || part == "..") fuzz::Finding("a dot part was left in", canonical);
    std::size_t dot = part.find('.');
    std::string_view base = part.substr(0, dot);
    if (base.size() > 8) fuzz::Finding("a base of more than 8 bytes", canonical);
    if (dot != std::string_view::npos) {
      std::string_view extension = part.substr(dot + 1);
      if (extension.size() > 3) fuzz::Finding("an extension of more than 3 bytes", canonical);
      if (extension.find('.') != std::string_view::npos) fuzz::Finding("two dots", canonical);
    }
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name = fuzz::Bytes(data, size);
  testing_support::FakeFileSystem files;
  fuzz::PrepareFiles(files);
  files.AddFile("NOTE.TXT", "x");
  files.AddFile("note.txt", "y");
  files.AddDirectory("SUB");
  files.AddFile("SUB/Mixed.Txt", "z");
  files.AddFile("Documents Folder/Letters2024/MEMO.TXT", "m");

  const bool otherDrive = name.size() >= 2 && name[1] == ':' && name[0] != 'C' && name[0] != 'c';
  channels::HostName result;
  try {
    result = channels::CanonicalName(name, files);
  } catch (const base::RuntimeError& error) {
    fuzz::CheckErrorCode(error);
    if (error.code != 64 && error.code != 68) {
      fuzz::Finding("CanonicalName stopped with " + std::to_string(error.code), name);
    }
    if ((error.code == 68) != otherDrive) fuzz::Finding("68 without another drive, or none", name);
    return 0;
  }
  if (otherDrive) fuzz::Finding("another drive letter was accepted", name);

  const std::string& canonical = result.canonical;
  if (canonical.size() < 3 || canonical[0] != 'C' || canonical[1] != ':' ||
      !IsSeparator(canonical[2])) {
    fuzz::Finding("canonical form does not start with C: and a separator", canonical);
  }
  if (canonical.size() > 129) fuzz::Finding("canonical form beyond 129 bytes", canonical);
  for (char c : canonical) {
    if (c >= 'a' && c <= 'z') fuzz::Finding("a small letter in the canonical form", canonical);
  }
  CheckParts(canonical);
  std::size_t lastSeparator = canonical.find_last_of("\\/");
  std::string_view lastPart = std::string_view(canonical).substr(lastSeparator + 1);
  // A wildcard byte cut off with the extension bytes after the third may
  // still mark the part, so the mark follows the name, not only the result.
  if (lastPart.find_first_of("*?") != std::string_view::npos && !result.wildcard) {
    fuzz::Finding("a wildcard in the last part is not marked", name);
  }
  if (result.wildcard && name.find_first_of("*?") == std::string::npos) {
    fuzz::Finding("a wildcard mark without a wildcard", name);
  }
  if (result.hostPath.empty() || result.hostPath[0] != '/') {
    fuzz::Finding("host path is not absolute", result.hostPath);
  }

  if (!name.empty() && IsSeparator(name.back()) && result.hostPath.back() != '/') {
    fuzz::Finding("a name that ends with a separator reaches a file", name);
  }
  channels::ListingCache cached(files);
  channels::HostName viaCache = channels::CanonicalName(name, cached, &cached);
  if (viaCache.canonical != canonical || viaCache.hostPath != result.hostPath) {
    fuzz::Finding("the listing cache changes the result", name);
  }

  channels::HostName again;
  try {
    again = channels::CanonicalName(canonical, files);
  } catch (const base::RuntimeError& error) {
    fuzz::Finding("the canonical form is refused with " + std::to_string(error.code), canonical);
  }
  if (again.canonical != canonical) fuzz::Finding("the canonical form is not its own", canonical);
  return 0;
}
