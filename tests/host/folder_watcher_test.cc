// The real host's reports of changes to folders' entries, and the change
// time of a folder.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/file_system.h"
#include "host/posix_file_system.h"
#include "support/scoped_folder.h"

namespace host {
namespace {

using testing_support::ScopedFolder;

// The changes in a compact form: "+name", "-name", "+name/" for a folder,
// "*" for the folder itself.
std::vector<std::string> Shown(const std::vector<FolderChange>& changes) {
  std::vector<std::string> shown;
  for (const FolderChange& change : changes) {
    if (change.name.empty()) {
      shown.push_back("*");
      continue;
    }
    shown.push_back((change.added ? "+" : "-") + change.name + (change.isDirectory ? "/" : ""));
  }
  return shown;
}

TEST(FolderWatcherTest, ReportsEveryEntryChangeInOrderOnceItIsMade) {
  ScopedFolder folder(false);
  std::unique_ptr<FolderWatcher> watcher = PosixFileSystem().NewFolderWatcher();
  ASSERT_NE(watcher, nullptr);
  ASSERT_TRUE(watcher->Watch(folder.path()));
  std::vector<FolderChange> changes;
  ASSERT_TRUE(watcher->Take(changes));
  EXPECT_TRUE(changes.empty());

  folder.WriteFile("LaTe.tXt", "x");
  folder.WriteFile("LaTe.tXt", "y");  // a change of the content is no entry change
  ASSERT_EQ(mkdir(folder.PathOf("Sub").c_str(), 0777), 0);
  ASSERT_EQ(std::rename(folder.PathOf("LaTe.tXt").c_str(), folder.PathOf("OUT.bg5").c_str()), 0);
  ASSERT_EQ(unlink(folder.PathOf("OUT.bg5").c_str()), 0);
  ASSERT_TRUE(watcher->Take(changes));
  EXPECT_EQ(Shown(changes),
            (std::vector<std::string>{"+LaTe.tXt", "+Sub/", "-LaTe.tXt", "+OUT.bg5", "-OUT.bg5"}));
  for (const FolderChange& change : changes) EXPECT_EQ(change.folder, folder.path());

  // The folder itself moved away: reported once, then followed no further.
  changes.clear();
  const std::string moved = folder.path() + "-moved";
  ASSERT_EQ(std::rename(folder.path().c_str(), moved.c_str()), 0);
  std::FILE* made = std::fopen((moved + "/NEW.TXT").c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  const bool taken = watcher->Take(changes);
  ASSERT_EQ(unlink((moved + "/NEW.TXT").c_str()), 0);
  ASSERT_EQ(rmdir((moved + "/Sub").c_str()), 0);
  ASSERT_EQ(std::rename(moved.c_str(), folder.path().c_str()), 0);
  EXPECT_TRUE(taken);
  EXPECT_EQ(Shown(changes), std::vector<std::string>{"*"});
}

TEST(FolderWatcherTest, NameWatchedAgainReportsOnlyForTheFolderItLeadsToNow) {
  // The watched folder's parent is renamed away and a new folder of the
  // same path made: watched again, the name reports for the new folder only.
  ScopedFolder folder(false);
  const std::string parent = folder.PathOf("P");
  const std::string path = parent + "/D";
  ASSERT_EQ(mkdir(parent.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
  std::unique_ptr<FolderWatcher> watcher = PosixFileSystem().NewFolderWatcher();
  ASSERT_NE(watcher, nullptr);
  ASSERT_TRUE(watcher->Watch(path));
  ASSERT_EQ(std::rename(parent.c_str(), folder.PathOf("OLD").c_str()), 0);
  ASSERT_EQ(mkdir(parent.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
  ASSERT_TRUE(watcher->Watch(path));
  folder.WriteFile("OLD/D/Old.Txt", "x");
  folder.WriteFile("P/D/New.Txt", "x");
  std::vector<FolderChange> changes;
  ASSERT_TRUE(watcher->Take(changes));
  EXPECT_EQ(Shown(changes), std::vector<std::string>{"+New.Txt"});
}

TEST(FolderWatcherTest, StatGivesAFoldersChangeTimeInNanoseconds) {
  ScopedFolder folder(false);
  const Status before = PosixFileSystem().Stat(folder.path());
  ASSERT_EQ(before.error, 0);
  EXPECT_GT(before.changeTime, 0);
  struct stat info;
  ASSERT_EQ(stat(folder.path().c_str(), &info), 0);
  EXPECT_EQ(before.changeTime % 1'000'000'000, info.st_ctim.tv_nsec);
  EXPECT_EQ(before.changeTime / 1'000'000'000, info.st_ctim.tv_sec);
}

}  // namespace
}  // namespace host
