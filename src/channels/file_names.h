#ifndef QUILMAR_CHANNELS_FILE_NAMES_H_
#define QUILMAR_CHANNELS_FILE_NAMES_H_

// File names as the run sees them: the canonical drive-and-path form that is
// a file's identity, and the host path under which the file is reached.
//
// The host has one drive, C, which is the current drive; its root is the
// host's root "/" and its current directory is the host's working directory.
// Every part of a name keeps, beside its canonical capitals, the spelling it
// came with: the host's own for the parts of the working directory, the
// user's (after the 8-plus-3 shaping) for the rest. The host path takes, part
// by part, the directory entry spelled exactly like that, else the one
// spelled in capitals, else in small letters, else the first entry in byte
// order that equals it with ASCII letter case ignored, else the spelling
// itself (a file about to be created). A folder part, one in front
// of a separator, is also found by its 8-plus-3 shape: when no entry has its
// spelling in any case, the first entry in byte order (no ordinary file)
// whose own 8-plus-3 shape is the part's canonical text; so the program sees
// the host's folders by their shapes, "Documents" as DOCUMENT.S. The working
// directory's parts take their shapes in the canonical form too, so its
// written-out form and the short one give one canonical name. The last part
// of a name never is found by its shape: a job only writes to a file whose
// full name the user gave.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/file_system.h"

namespace channels {

// The longest canonical name, drive and colon included.
inline constexpr std::size_t kMaxCanonicalName = 129;

// A file name resolved for the host.
struct HostName {
  std::string canonical;  // drive, colon, path; the identity of the file
  std::string hostPath;   // absolute host path with "/", the name the host opens
  bool wildcard = false;  // the last part holds "*" or "?"
};

// Resolves `name` into its canonical form and its host path.
//
// The canonical form: the drive letter and a colon, the current directory in
// front unless the name starts with a separator ("\" or "/"), letters a-z as
// capitals, separators as written, "." and ".." parts resolved, every part of
// the user's cut to a base of 8 bytes and an extension of 3 (a ninth base byte
// starts the extension, extension bytes after the third are dropped). A name
// that ends in "." or ".." ends with a separator.
//
// The working directory's own parts are taken as the host spells them (by
// their 8-plus-3 shapes, or in capitals where they have none, for the
// canonical form); only the user's bytes are checked. A name that ends with
// a separator names a folder: its host path ends with "/". When
// the working directory alone makes the canonical form longer than 129 bytes,
// every name relative to it is refused with 64; names from the root still
// resolve. A part whose explicit dot has no extension after it ("ABC.") is
// reached on the host without the dot.
//
// Reads the working directory and lists directories through `fileSystem`;
// changes nothing on it.
// Raises 64 "Bad file name" for a refused byte (below 0x20, " + , : ; < = > [
// ] |), a second dot in a part, a byte after a "." or ".." part, "...", ".."
// above the root, or a result longer than 129 bytes; 68 "Device unavailable"
// for a drive other than C (the byte "@" included) or an unreadable working
// directory.
HostName CanonicalName(std::string_view name, host::FileSystem& fileSystem);

// The 8-plus-3 form of a host directory entry: capitals, base of at most 8
// bytes, a dot and at most 3 extension bytes, shaped as CanonicalName shapes a
// part. None for a name that has no such form: one that starts with a dot (a
// hidden file), holds a second dot or a byte the name rules refuse, or is
// empty.
std::optional<std::string> ShortFormOf(std::string_view entryName);

// True when `shortForm` (an 8-plus-3 form in capitals) matches the pattern
// `pattern` (the last part of a canonical name): "*" matches the rest of the
// base or of the extension, "?" one byte, or none at the end of either.
bool MatchesWildcard(std::string_view pattern, std::string_view shortForm);

// The directory part of a host path: "/" for a name at the root, "." for a
// bare name.
std::string DirectoryOf(std::string_view path);

// The host paths of the ordinary files in the pattern's directory whose short
// form matches the last part of `pattern`, in the order the host lists them.
// Letter case is ignored. An unreadable directory matches nothing.
std::vector<std::string> MatchingFiles(const HostName& pattern, host::FileSystem& fileSystem);

// A host file system that lists each folder at most once: the first listing
// of a folder is kept for the rest of the run, and the files created and
// removed through this object are entered into it and taken out of it again.
// Everything else goes to the host as it is. Changes that others make to a
// folder after it was listed are not seen by the listing (a name looked up
// directly still is).
class ListingCache final : public host::FileSystem {
 public:
  // `host` must outlive the cache.
  explicit ListingCache(host::FileSystem& host) : host_(host) {}

  int Open(const std::string& path, host::Access access,
           std::unique_ptr<host::File>& file) override {
    return host_.Open(path, access, file);
  }
  int Create(const std::string& path) override;
  int Remove(const std::string& path) override;
  host::Status Stat(const std::string& path) override { return host_.Stat(path); }
  bool MayWrite(const std::string& path) override { return host_.MayWrite(path); }
  int List(const std::string& directory, std::vector<host::DirectoryEntry>& entries) override;
  // The working directory as the host gave it at the first call: the run
  // never changes it, so it is looked up once.
  int CurrentDirectory(std::string& path) override;

  // The kept listing of `directory`, listed now if it is not kept yet; null
  // when the host cannot list it. Valid until the next call that changes it.
  const std::vector<host::DirectoryEntry>* Listing(const std::string& directory);

  // How many folders the host has been asked to list.
  int listings() const { return listings_; }

 private:
  // The cached listing of the folder that holds `path`, or null; `name` is
  // set to the last part of `path`.
  std::vector<host::DirectoryEntry>* ListingOf(const std::string& path, std::string& name);

  host::FileSystem& host_;
  std::unordered_map<std::string, std::vector<host::DirectoryEntry>> folders_;
  int listings_ = 0;
  int listError_ = 0;  // the errno of the last listing that failed
  std::optional<std::string> currentDirectory_;  // once it has been read
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_FILE_NAMES_H_
