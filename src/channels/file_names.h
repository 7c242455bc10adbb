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
#include <unordered_map>
#include <unordered_set>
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

// A host file system that keeps the listings of folders for the run, and
// keeps them true to the folders: what this object creates and removes is
// entered into them at once, and every look-up first makes one cheap check
// for what others did meanwhile. Where the host reports changes to a folder
// (FolderWatcher), the check takes those reports and enters them; elsewhere
// it asks for the folder's change time, and a listing is trusted only when
// the folder has not changed since a clock tick before the listing began
// (a change in the same tick as the listing may not be in it), else the
// folder is listed anew. Everything else goes to the host as it is; the
// working directory is asked for once.
class ListingCache final : public host::FileSystem {
 public:
  // A folder whose size is below this many bytes holds few entries (about a
  // thousand at most on the common file systems): it is listed again when
  // it changes rather than watched, since a listing of it costs less than
  // the host's change reports, whose making and ending cost milliseconds of
  // every run.
  static constexpr std::uint64_t kWatchFrom = 32 * 1024;

  // `host` must outlive the cache. Change reports are asked for at the
  // first listing of a folder of `watchFrom` bytes or more (with 0, at the
  // first listing).
  explicit ListingCache(host::FileSystem& host, std::uint64_t watchFrom = kWatchFrom)
      : host_(host), watchFrom_(watchFrom) {}

  // A host that is out of file handles gets the one the change reports
  // hold (the cache then checks change times instead) and is asked again, so
  // that the run's channels are limited only by the open-file limit.
  int Open(const std::string& path, host::Access access,
           std::unique_ptr<host::File>& file) override;
  int Create(const std::string& path) override;
  int Remove(const std::string& path) override;
  host::Status Stat(const std::string& path) override { return host_.Stat(path); }
  bool MayWrite(const std::string& path) override { return host_.MayWrite(path); }
  int List(const std::string& directory, std::vector<host::DirectoryEntry>& entries) override;
  // The working directory as the host gave it at the first call: the run
  // never changes it, so it is looked up once.
  int CurrentDirectory(std::string& path) override;

  // The listing of `directory` as it stands now: the kept one once it has
  // been checked, else listed now; null when the host cannot list it. Valid
  // until the next call that changes it.
  const std::vector<host::DirectoryEntry>* Listing(const std::string& directory);

  // How many folders the host has been asked to list.
  int listings() const { return listings_; }
  // The errno of the last listing that failed.
  int listError() const { return listError_; }

  // How much older than the start of a listing a folder's change time must
  // be for the listing to be trusted without reports of the host: the
  // coarsest tick of the host's file times for times with a fraction of a
  // second, two seconds for times in whole seconds.
  static constexpr std::int64_t kChangeTimeTick = 20'000'000;
  static constexpr std::int64_t kWholeSecondsTick = 2'000'000'000;

 private:
  struct Folder {
    std::vector<host::DirectoryEntry> entries;
    bool watched = false;      // the host reports its changes
    std::int64_t listedAt = 0;  // the calendar clock as the listing began, in ns
    // Names this object created that were not in the listing before, whose
    // report of the host is still to come.
    std::unordered_set<std::string> madeHere;
  };

  // The kept listing of the folder that holds `path`, or null; `name` is
  // set to the last part of `path`.
  Folder* FolderOf(const std::string& path, std::string& name);
  // Enters what the host reports of the watched folders.
  void TakeReports();
  void Enter(const host::FolderChange& change);
  // True when the kept, unwatched listing of `directory` may be trusted.
  bool Unchanged(const std::string& directory, const Folder& folder);
  // Lets the change reports go, with the handle they hold, after entering
  // what they reported so far; false when there were none to let go.
  bool GiveUpWatcher();

  host::FileSystem& host_;
  const std::uint64_t watchFrom_;
  std::unordered_map<std::string, Folder> folders_;
  std::unique_ptr<host::FolderWatcher> watcher_;
  bool watcherAsked_ = false;
  int listings_ = 0;
  int listError_ = 0;  // the errno of the last listing that failed
  std::optional<std::string> currentDirectory_;  // once it has been read
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_FILE_NAMES_H_
