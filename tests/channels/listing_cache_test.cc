// The listing cache stays true to folders that others change: through the
// host's reports of changes, and through the folder's change time where the
// host has no reports.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "channels/file_names.h"
#include "channels/listing_cache.h"
#include "host/posix_file_system.h"
#include "support/fake_file_system.h"
#include "support/scoped_folder.h"
#include "support/wrapping_file_system.h"

namespace channels {
namespace {

using testing_support::FakeFileSystem;
using testing_support::ScopedFolder;
using testing_support::WrappingFileSystem;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reports of changes that a test hands out.
class ScriptedWatcher final : public host::FolderWatcher {
 public:
  bool Watch(const std::string& folder) override {
    watched.push_back(folder);
    return true;
  }
  bool Take(std::vector<host::FolderChange>& changes) override {
    changes.insert(changes.end(), pending.begin(), pending.end());
    pending.clear();
    return !lost;
  }

  std::vector<std::string> watched;
  std::vector<host::FolderChange> pending;
  bool lost = false;
};

// A fake host whose folders have a change time that the test sets, and,
// when asked to, a watcher of folders that the test scripts.
class TimedFileSystem final : public host::FileSystem {
 public:
  int Open(const std::string& path, host::Access access,
           std::unique_ptr<host::File>& file) override {
    return fake.Open(path, access, file);
  }
  int Create(const std::string& path) override { return fake.Create(path); }
  int Remove(const std::string& path) override { return fake.Remove(path); }
  host::Status Stat(const std::string& path) override {
    host::Status status = fake.Stat(path);
    if (status.isDirectory) status.changeTime = folderChanged;
    return status;
  }
  int List(const std::string& directory, std::vector<host::DirectoryEntry>& entries) override {
    return fake.List(directory, entries);
  }
  int CurrentDirectory(std::string& path) override {
    ++currentDirectoryCalls;
    return fake.CurrentDirectory(path);
  }
  std::unique_ptr<host::FolderWatcher> NewFolderWatcher() override {
    if (!withWatcher) return nullptr;
    auto made = std::make_unique<ScriptedWatcher>();
    watcher = made.get();
    return made;
  }

  FakeFileSystem fake;
  std::int64_t folderChanged = 0;
  int currentDirectoryCalls = 0;
  bool withWatcher = false;
  ScriptedWatcher* watcher = nullptr;
};

TEST(ListingCacheTest, FoldersAreListedAtMostOnceAndKeptUpToDate) {
  FakeFileSystem host;
  for (int i = 0; i < 50; ++i) host.AddFile("/data/f" + std::to_string(i) + ".txt");
  host.AddFile("/data/Mixed.Txt");
  host.AddFile("/data/UPPER.TXT");
  host.SetWorkingDirectory("/data");
  ListingCache files(host);
  // Spellings that are there as typed, in capitals or in small letters need no listing.
  EXPECT_EQ(CanonicalName("F7.TXT", files, &files).hostPath, "/data/f7.txt");
  EXPECT_EQ(CanonicalName("upper.txt", files, &files).hostPath, "/data/UPPER.TXT");
  EXPECT_EQ(host.listCount, 0);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(CanonicalName("mixed.txt", files, &files).hostPath, "/data/Mixed.Txt");
    EXPECT_EQ(CanonicalName("NEW.TXT", files, &files).hostPath, "/data/NEW.TXT");
  }
  EXPECT_EQ(host.listCount, 1);
  // A file created through the cache is found in its listing from then on.
  ASSERT_EQ(files.Create("/data/New.Txt"), 0);
  EXPECT_EQ(CanonicalName("nEW.TXT", files, &files).hostPath, "/data/New.Txt");
  ASSERT_EQ(files.Remove("/data/Mixed.Txt"), 0);
  EXPECT_EQ(CanonicalName("mixed.txt", files, &files).hostPath, "/data/mixed.txt");
  std::vector<host::DirectoryEntry> entries;
  ASSERT_EQ(files.List("/data", entries), 0);
  EXPECT_EQ(entries.size(), 52u);
  EXPECT_EQ(host.listCount, 1);
  EXPECT_EQ(files.listings(), 1);
}

class ListingCacheChangesTest : public testing::Test {
 protected:
  void SetUp() override {
    host.fake.AddFile("/data/Mixed.Txt", "m");
    host.fake.SetWorkingDirectory("/data");
  }

  std::string Resolve(std::string_view name) { return CanonicalName(name, files, &files).hostPath; }

  TimedFileSystem host;
  ListingCache files{host, 0};
};

TEST_F(ListingCacheChangesTest, ChangeTimeDecidesWhetherTheListingIsTrusted) {
  EXPECT_EQ(Resolve("LATE.TXT"), "/data/LATE.TXT");
  EXPECT_EQ(files.listings(), 1);
  // Changed long before the listing: the listing holds.
  host.folderChanged = Now() - 60'000'000'000;
  EXPECT_EQ(Resolve("late.txt"), "/data/late.txt");
  EXPECT_EQ(files.listings(), 1);
  // Changed now, as the listing began or after it: listed anew, and what
  // another process made is seen.
  host.fake.AddFile("/data/LaTe.tXt", "x");
  host.folderChanged = Now();
  EXPECT_EQ(Resolve("LATE.TXT"), "/data/LaTe.tXt");
  EXPECT_EQ(files.listings(), 2);
  // Until a tick has passed since that listing began, each look-up lists again.
  EXPECT_EQ(Resolve("mixed.txt"), "/data/Mixed.Txt");
  EXPECT_EQ(files.listings(), 3);
  // A time in whole seconds may stand for any moment of its second and the next.
  host.folderChanged = (Now() / 1'000'000'000 - 1) * 1'000'000'000;
  EXPECT_EQ(Resolve("mixed.txt"), "/data/Mixed.Txt");
  EXPECT_EQ(files.listings(), 4);
  host.folderChanged = (Now() / 1'000'000'000 - 60) * 1'000'000'000;
  EXPECT_EQ(Resolve("mixed.txt"), "/data/Mixed.Txt");
  EXPECT_EQ(files.listings(), 4);
}

TEST_F(ListingCacheChangesTest, ReportedChangesAreEnteredWithoutListingAgain) {
  host.withWatcher = true;
  host.folderChanged = Now();  // no bearing on a watched folder
  EXPECT_EQ(Resolve("LATE.TXT"), "/data/LATE.TXT");
  ASSERT_NE(host.watcher, nullptr);
  EXPECT_EQ(host.watcher->watched, std::vector<std::string>{"/data"});
  host.fake.AddFile("/data/LaTe.tXt", "x");
  host.fake.Remove("/data/Mixed.Txt");
  host.watcher->pending = {{"/data", "LaTe.tXt", true, false}, {"/data", "Mixed.Txt", false, false}};
  EXPECT_EQ(Resolve("late.txt"), "/data/LaTe.tXt");
  EXPECT_EQ(Resolve("MIXED.TXT"), "/data/MIXED.TXT");
  // A file made here is entered at once; its report changes nothing.
  ASSERT_EQ(files.Create("/data/Own.Txt"), 0);
  host.watcher->pending = {{"/data", "Own.Txt", true, false}};
  std::vector<host::DirectoryEntry> entries;
  ASSERT_EQ(files.List("/data", entries), 0);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(files.listings(), 1);
  // Lost reports: listed anew.
  host.watcher->lost = true;
  EXPECT_EQ(Resolve("own.txt"), "/data/Own.Txt");
  EXPECT_EQ(files.listings(), 2);
  // The folder itself gone or moved: listed anew.
  host.watcher->lost = false;
  host.watcher->pending = {{"/data", "", false, true}};
  EXPECT_EQ(Resolve("own.txt"), "/data/Own.Txt");
  EXPECT_EQ(files.listings(), 3);
}

// The path of a kept folder may come to lead to another folder without a
// report of the folder itself and with an old change time: its parent
// renamed away and another folder made in its place.
TEST_F(ListingCacheChangesTest, ListingIsLetGoWhenThePathLeadsToAnotherFolder) {
  for (bool watched : {false, true}) {
    TimedFileSystem host;
    host.withWatcher = watched;
    host.fake.AddFile("/w/p/d/Mixed.Txt", "m");
    host.fake.SetWorkingDirectory("/w");
    host.folderChanged = Now() - 60'000'000'000;
    ListingCache files(host, 0);
    auto resolve = [&](std::string_view name) { return CanonicalName(name, files, &files).hostPath; };
    EXPECT_EQ(resolve("P\\D\\MIXED.TXT"), "/w/p/d/Mixed.Txt") << watched;
    host.fake.Rename("/w/p", "/w/old");
    host.fake.AddFile("/w/p/d/mIxEd.tXt", "n");
    EXPECT_EQ(resolve("P\\D\\MIXED.TXT"), "/w/p/d/mIxEd.tXt") << watched;
    // Mounted over, or moved back: whichever folder the path leads to now.
    host.fake.Rename("/w/p", "/w/new");
    host.fake.Rename("/w/old", "/w/p");
    EXPECT_EQ(resolve("P\\D\\MIXED.TXT"), "/w/p/d/Mixed.Txt") << watched;
    EXPECT_EQ(files.listings(), 3) << watched;
  }
}

// A small folder that each job changes (its target is made there) is listed
// again at every look until the listings again have cost about what the
// host's reports cost; from then on the reports follow it.
TEST_F(ListingCacheChangesTest, SmallFolderChangedAtEveryJobIsWatchedAfterAFewListings) {
  host.withWatcher = true;
  for (int i = 0; i < 300; ++i) host.fake.AddFile("/data/S" + std::to_string(i) + ".TXT");
  ListingCache small(host);
  int listedBeforeWatch = 0;
  for (int job = 1; job <= 40; ++job) {
    host.folderChanged = Now();  // the last job's target changed the folder
    const std::string target = "OUT" + std::to_string(job) + ".TXT";
    EXPECT_EQ(CanonicalName("out" + std::to_string(job) + ".txt", small, &small).hostPath,
              "/data/out" + std::to_string(job) + ".txt");
    ASSERT_EQ(small.Create("/data/" + target), 0);
    if (job <= 3) {
      EXPECT_EQ(host.watcher, nullptr) << "a run of three jobs lists again rather than watch";
      EXPECT_EQ(small.listings(), job);
    }
    if (host.watcher == nullptr) listedBeforeWatch = small.listings();
  }
  ASSERT_NE(host.watcher, nullptr);
  EXPECT_EQ(host.watcher->watched, std::vector<std::string>{"/data"});
  EXPECT_LT(listedBeforeWatch, 20);
  EXPECT_EQ(small.listings(), listedBeforeWatch + 1);
}

TEST_F(ListingCacheChangesTest, WorkingDirectoryIsAskedForOnce) {
  for (int i = 0; i < 5; ++i) Resolve("A.TXT");
  EXPECT_EQ(host.currentDirectoryCalls, 1);
}

// The real host, with and without its reports of changes: a file made by
// another process right after the listing, within the same tick of the
// file times, is seen at the next look-up.
TEST(ListingCacheHostTest, FileMadeRightAfterTheListingIsSeen) {
  WrappingFileSystem withoutReports;
  for (host::FileSystem* host : {&host::PosixFileSystem(),
                                 static_cast<host::FileSystem*>(&withoutReports)}) {
    ScopedFolder folder;
    folder.WriteFile("Mixed.Txt", "m");
    ListingCache files(*host, 0);
    const std::string late = folder.PathOf("LATE.TXT");
    EXPECT_EQ(CanonicalName("LATE.TXT", files, &files).hostPath, late);
    for (int round = 0; round < 20; ++round) {
      const std::string name = "Late" + std::to_string(round) + ".Txt";
      const std::string asked = "LATE" + std::to_string(round) + ".TXT";
      EXPECT_EQ(CanonicalName(asked, files, &files).hostPath, folder.PathOf(asked));
      folder.WriteFile(name, "x");
      EXPECT_EQ(CanonicalName(asked, files, &files).hostPath, folder.PathOf(name)) << round;
      folder.WriteFile("OUT.bg5", "x");
      EXPECT_EQ(CanonicalName("Out.Bg5", files, &files).hostPath, folder.PathOf("OUT.bg5"));
      ASSERT_EQ(std::remove(folder.PathOf("OUT.bg5").c_str()), 0);
      EXPECT_EQ(CanonicalName("Out.Bg5", files, &files).hostPath, folder.PathOf("Out.Bg5"));
    }
    if (host == &host::PosixFileSystem()) {
      EXPECT_EQ(files.listings(), 1) << "the host's reports serve every later look-up";
    }
  }
}

}  // namespace
}  // namespace channels
