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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // The look-up found the last part's directory without such an entry (a
  // file about to be created); false when it does not know.
  bool missing = false;
};

// Where the resolver finds the entries of a folder when no direct spelling of
// a part names an entry. Without one it lists the folder through its file
// system at every such look; the run hands it a ListingCache, which keeps the
// listings (channels/listing_cache.h).
class FolderListings {
 public:
  // The entries of `directory`, valid until the next call; null when the host
  // cannot list it, with `error` set to the listing's errno.
  virtual const std::vector<host::DirectoryEntry>* Listing(const std::string& directory,
                                                           int& error) = 0;

 protected:
  ~FolderListings() = default;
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
// Reads the working directory and looks up names through `fileSystem`, and
// takes the entries of folders from `listings` when it is given, else from
// `fileSystem`; changes nothing on either.
// Raises 64 "Bad file name" for a refused byte (below 0x20, " + , : ; < = > [
// ] |), a second dot in a part, a byte after a "." or ".." part, "...", ".."
// above the root, or a result longer than 129 bytes; 68 "Device unavailable"
// for a drive other than C (the byte "@" included) or an unreadable working
// directory.
HostName CanonicalName(std::string_view name, host::FileSystem& fileSystem,
                       FolderListings* listings = nullptr);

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

// The host path of the entry `entry` in the host directory `directory`.
std::string JoinHost(const std::string& directory, const std::string& entry);

// The directory part of a host path: "/" for a name at the root, "." for a
// bare name.
std::string DirectoryOf(std::string_view path);

// The host paths of the ordinary files in the pattern's directory whose short
// form matches the last part of `pattern`, in the order the host lists them.
// Letter case is ignored. An unreadable directory matches nothing.
std::vector<std::string> MatchingFiles(const HostName& pattern, host::FileSystem& fileSystem);

}  // namespace channels

#endif  // QUILMAR_CHANNELS_FILE_NAMES_H_
