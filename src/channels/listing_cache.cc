#include "channels/listing_cache.h"

#include <cerrno>
#include <chrono>
#include <utility>

namespace channels {

namespace {

// The host has no handle left for the process (or for anyone).
bool OutOfHandles(int err) { return err == EMFILE || err == ENFILE; }

// The host's calendar clock, which its file times follow, in nanoseconds.
std::int64_t CalendarNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const std::vector<host::DirectoryEntry>* ListingCache::Listing(const std::string& directory,
                                                               int& error) {
  TakeReports();
  // A kept listing holds only while the path still leads to the folder that
  // was listed: a parent renamed, replaced or mounted over leaves the
  // folder's own reports silent, and its change time may be old.
  const host::Status status = host_.Stat(directory);
  auto found = folders_.find(directory);
  const bool again = found != folders_.end();
  if (again) {
    const Folder& kept = found->second;
    const bool same = status.error == 0 && status.isDirectory && status.id == kept.id;
    if (same && (kept.watched || Trusted(status, kept.listedAt))) return &kept.entries;
  }
  if (!watcherAsked_ && (status.size >= watchFrom_ || relisted_ >= kWatchAfterRelisted)) {
    watcherAsked_ = true;
    watcher_ = host_.NewFolderWatcher();
  }
  if (again) relisted_ += found->second.entries.size() + kListingOverhead;
  Folder folder;
  // The look at the path, the watch and the moment come before the
  // listing, so that no change can fall between the listing and what is
  // checked later.
  folder.id = status.id;
  folder.watched = watcher_ && watcher_->Watch(directory);
  folder.listedAt = CalendarNow();
  ++listings_;
  int err = host_.List(directory, folder.entries);
  if (OutOfHandles(err) && GiveUpWatcher()) {
    folder.watched = false;
    folder.entries.clear();
    err = host_.List(directory, folder.entries);
  }
  if (err != 0) {
    // Not kept: a later look may succeed.
    if (found != folders_.end()) folders_.erase(found);
    error = err;
    return nullptr;
  }
  found = folders_.insert_or_assign(directory, std::move(folder)).first;
  return &found->second.entries;
}

bool ListingCache::Trusted(const host::Status& status, std::int64_t listedAt) {
  const std::int64_t tick =
      status.changeTime % 1'000'000'000 == 0 ? kWholeSecondsTick : kChangeTimeTick;
  return status.changeTime < listedAt - tick;
}

void ListingCache::TakeReports() {
  if (!watcher_) return;
  std::vector<host::FolderChange> changes;
  if (!watcher_->Take(changes)) {
    // Reports were lost: every folder is listed anew when it is next needed.
    folders_.clear();
    return;
  }
  for (const host::FolderChange& change : changes) Enter(change);
}

void ListingCache::Enter(const host::FolderChange& change) {
  auto found = folders_.find(change.folder);
  if (found == folders_.end()) return;
  Folder& folder = found->second;
  if (change.name.empty()) {
    folders_.erase(found);  // the folder itself went or moved
    return;
  }
  std::vector<host::DirectoryEntry>& entries = folder.entries;
  if (!change.added) {
    folder.madeHere.erase(change.name);
    std::erase_if(entries,
                  [&](const host::DirectoryEntry& entry) { return entry.name == change.name; });
    return;
  }
  if (folder.madeHere.erase(change.name) > 0) return;  // entered when it was made
  for (const host::DirectoryEntry& entry : entries) {
    if (entry.name == change.name) return;
  }
  bool regular = false;
  if (!change.isDirectory) {
    host::Status status = host_.Stat(JoinHost(change.folder, change.name));
    if (status.error == ENOENT) return;  // gone again: its removal is reported too
    regular = status.error == 0 && status.isRegular;
  }
  entries.push_back({change.name, regular});
}

int ListingCache::List(const std::string& directory, std::vector<host::DirectoryEntry>& entries) {
  int error = 0;
  const std::vector<host::DirectoryEntry>* listing = Listing(directory, error);
  if (listing == nullptr) return error;
  entries = *listing;
  return 0;
}

ListingCache::Folder* ListingCache::FolderOf(const std::string& path, std::string& name) {
  name = path.substr(path.find_last_of('/') + 1);
  auto found = folders_.find(DirectoryOf(path));
  return found == folders_.end() ? nullptr : &found->second;
}

int ListingCache::CurrentDirectory(std::string& path) {
  if (!currentDirectory_) {
    std::string directory;
    int err = host_.CurrentDirectory(directory);
    if (err != 0) return err;  // not kept: a later look may succeed
    currentDirectory_ = std::move(directory);
  }
  path = *currentDirectory_;
  return 0;
}

bool ListingCache::GiveUpWatcher() {
  if (!watcher_) return false;
  TakeReports();
  watcher_.reset();
  for (auto& entry : folders_) {
    entry.second.watched = false;
    entry.second.madeHere.clear();
  }
  return true;
}

int ListingCache::Open(const std::string& path, host::Access access,
                       std::unique_ptr<host::File>& file) {
  int err = host_.Open(path, access, file);
  if (OutOfHandles(err) && GiveUpWatcher()) err = host_.Open(path, access, file);
  return err;
}

int ListingCache::Create(const std::string& path) {
  int err = host_.Create(path);
  if (OutOfHandles(err) && GiveUpWatcher()) err = host_.Create(path);
  std::string name;
  Folder* folder = err == 0 ? FolderOf(path, name) : nullptr;
  if (folder != nullptr && !name.empty()) {
    bool listed = false;
    for (const host::DirectoryEntry& entry : folder->entries) {
      listed = listed || entry.name == name;
    }
    if (!listed) {
      folder->entries.push_back({name, true});
      if (folder->watched) folder->madeHere.insert(name);
    }
  }
  return err;
}

int ListingCache::Remove(const std::string& path) {
  int err = host_.Remove(path);
  std::string name;
  Folder* folder = err == 0 ? FolderOf(path, name) : nullptr;
  if (folder != nullptr) {
    std::erase_if(folder->entries,
                  [&](const host::DirectoryEntry& entry) { return entry.name == name; });
  }
  return err;
}

}  // namespace channels
