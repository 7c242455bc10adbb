#ifndef QUILMAR_CHANNELS_LISTING_CACHE_H_
#define QUILMAR_CHANNELS_LISTING_CACHE_H_

// The run's file system: the host's, with the listings of folders kept for
// the name look-ups and kept true to what this run and others do to them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "channels/file_names.h"
#include "host/file_system.h"

namespace channels {

// A host file system that keeps the listings of folders for the run, and
// keeps them true to the folders: what this object creates and removes is
// entered into them at once, and every look-up first makes two cheap checks
// for what others did meanwhile. It looks at the path, which must still lead
// to the folder that was listed (by the host's file id), else the listing is
// let go: a parent renamed, replaced or mounted over. And where the host
// reports changes to a folder (FolderWatcher), it takes those reports and
// enters them; elsewhere it takes the folder's change time from the same
// look, and a listing is trusted only when the folder has not changed since
// a clock tick before the listing began (a change in the same tick as the
// listing may not be in it), else the folder is listed anew. Everything else
// goes to the host as it is; the working directory is asked for once.
class ListingCache final : public host::FileSystem, public FolderListings {
 public:
  // A folder whose size is below this many bytes holds few entries (about a
  // thousand at most on the common file systems): it is listed again when
  // it changes rather than watched, since a listing of it costs less than
  // the host's change reports, whose making and ending cost a short run
  // a good part of its time.
  static constexpr std::uint64_t kWatchFrom = 32 * 1024;
  // The change reports are asked for once the run's listings of folders it
  // had listed before have together passed over this many entries, each
  // listing counted as its entries and kListingOverhead more: about what the
  // reports' making and ending cost (their ending waits for the kernel, up
  // to milliseconds). So a run that lists a small folder again at every job
  // (each job's target changes it) lists it a few times and then follows it
  // by the reports, and a run of three jobs, which lists it again twice at
  // most, never pays for them.
  static constexpr std::uint64_t kWatchAfterRelisted = 2048;
  static constexpr std::uint64_t kListingOverhead = 32;

  // `host` must outlive the cache. Change reports are asked for at the
  // first listing of a folder of `watchFrom` bytes or more (with 0, at the
  // first listing), or once the listings again have passed
  // kWatchAfterRelisted.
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
  // been checked, else listed now; null when the host cannot list it, with
  // `error` set. Valid until the next call that changes it.
  const std::vector<host::DirectoryEntry>* Listing(const std::string& directory,
                                                   int& error) override;

  // How many folders the host has been asked to list.
  int listings() const { return listings_; }

  // How much older than the start of a listing a folder's change time must
  // be for the listing to be trusted without reports of the host: the
  // coarsest tick of the host's file times for times with a fraction of a
  // second, two seconds for times in whole seconds.
  static constexpr std::int64_t kChangeTimeTick = 20'000'000;
  static constexpr std::int64_t kWholeSecondsTick = 2'000'000'000;

 private:
  struct Folder {
    std::vector<host::DirectoryEntry> entries;
    host::FileId id;           // the folder the path led to when it was listed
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
  // True when an unwatched listing begun at `listedAt` may be trusted with
  // the folder's `status` as it is now.
  static bool Trusted(const host::Status& status, std::int64_t listedAt);
  // Lets the change reports go, with the handle they hold, after entering
  // what they reported so far; false when there were none to let go.
  bool GiveUpWatcher();

  host::FileSystem& host_;
  const std::uint64_t watchFrom_;
  std::unordered_map<std::string, Folder> folders_;
  std::unique_ptr<host::FolderWatcher> watcher_;
  bool watcherAsked_ = false;
  int listings_ = 0;
  std::uint64_t relisted_ = 0;  // entries of the listings of folders listed before
  std::optional<std::string> currentDirectory_;  // once it has been read
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_LISTING_CACHE_H_
