// Channels in a folder that another process changes at the worst moments:
// another run that probes, creates and deletes the same names.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/open_mode.h"
#include "base/runtime_error.h"
#include "channels/file_channel.h"
#include "host/posix_file_system.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/wrapping_file_system.h"

namespace channels {
namespace {

using base::OpenMode;
using testing_support::CodeOf;
using testing_support::ForwardingFile;
using testing_support::ScopedFolder;
using testing_support::WrappingFileSystem;

// Where the other run strikes: it removes the file the channels work on.
enum class Strike {
  AfterCreate,    // the probe or an open has just made the file
  BeforeRemove,   // the probe's delete is about to remove the empty file
  BeforeMayWrite,  // the delete is about to ask whether it may remove it
  BeforeCreate,    // an open is about to make a missing file: the other run
                   // makes it first, with text
  BeforeDelete,    // the probe's delete is about to look at the empty file:
                   // the other run has put a file with text in its place
  AfterOpen        // an open for writing has just opened the file
};

const char* StrikeName(Strike strike) {
  switch (strike) {
    case Strike::AfterCreate: return "after the creation";
    case Strike::BeforeRemove: return "before the removal";
    case Strike::BeforeMayWrite: return "before the delete's access look";
    case Strike::BeforeCreate: return "before the creation";
    case Strike::BeforeDelete: return "before the delete's look at the file";
    case Strike::AfterOpen: return "after the open";
  }
  return "?";
}

// The real file system, with the other run's delete (or creation) at one
// moment, once.
class InterferingFileSystem final : public WrappingFileSystem {
 public:
  explicit InterferingFileSystem(Strike strike) : strike_(strike) {}

  int Create(const std::string& path) override {
    if (strike_ == Strike::BeforeCreate && strikes == 0) {
      ++strikes;
      FILE* made = std::fopen(path.c_str(), "wb");
      std::fputs("0123456789\r\n", made);
      std::fclose(made);
    }
    int err = WrappingFileSystem::Create(path);
    if (err == 0) StrikeAt(Strike::AfterCreate, path);
    return err;
  }
  int Remove(const std::string& path) override {
    StrikeAt(Strike::BeforeRemove, path);
    return WrappingFileSystem::Remove(path);
  }
  host::Status Stat(const std::string& path) override {
    // The delete's look is the second one at the name: the first is the probe's.
    if (strike_ == Strike::BeforeDelete && strikes == 0 && ++stats == 2) {
      ++strikes;
      unlink(path.c_str());
      FILE* made = std::fopen(path.c_str(), "wb");
      std::fputs("theirs\r\n", made);
      std::fclose(made);
    }
    return WrappingFileSystem::Stat(path);
  }
  bool MayWrite(const std::string& path) override {
    StrikeAt(Strike::BeforeMayWrite, path);
    return WrappingFileSystem::MayWrite(path);
  }
  int Open(const std::string& path, host::Access access,
           std::unique_ptr<host::File>& file) override {
    ++opens;
    int err = WrappingFileSystem::Open(path, access, file);
    if (err == 0 && access != host::Access::Read) StrikeAt(Strike::AfterOpen, path);
    return err;
  }

  int strikes = 0;
  int opens = 0;
  int stats = 0;

 private:
  void StrikeAt(Strike moment, const std::string& path) {
    if (moment != strike_ || strikes > 0) return;
    ++strikes;
    unlink(path.c_str());
  }

  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) override {
    return std::make_unique<ForwardingFile>(std::move(real));
  }

  Strike strike_;
};

TEST(SharedFolderTest, AnotherRunsDeleteNeverStopsTheProbe) {
  for (Strike strike : {Strike::AfterCreate, Strike::BeforeRemove, Strike::BeforeMayWrite}) {
    for (bool exists : {false, true}) {  // missing, or there and empty
      ScopedFolder folder;
      if (exists) folder.WriteFile("SRC.TXT", "");
      InterferingFileSystem files(strike);
      ChannelTable channels(files);
      bool present = true;
      EXPECT_EQ(CodeOf([&] { present = channels.PresenceProbe("SRC.TXT", 1); }), 0)
          << StrikeName(strike) << (exists ? ", SRC.TXT there and empty" : ", SRC.TXT missing");
      EXPECT_FALSE(present);
      EXPECT_FALSE(folder.Exists("SRC.TXT"));
      EXPECT_EQ(channels.Find(1), nullptr);
    }
  }
}

TEST(SharedFolderTest, FileThatTookThePlaceOfTheProbedOneIsLeft) {
  ScopedFolder folder;
  folder.WriteFile("SRC.TXT", "");
  InterferingFileSystem files(Strike::BeforeDelete);
  ChannelTable channels(files);
  EXPECT_FALSE(channels.PresenceProbe("SRC.TXT", 1));
  EXPECT_EQ(files.strikes, 1);
  EXPECT_EQ(folder.ReadFile("SRC.TXT"), "theirs\r\n");
}

TEST(SharedFolderTest, TargetRemovedRightAfterItsCreationIsMadeAgain) {
  ScopedFolder folder;
  InterferingFileSystem files(Strike::AfterCreate);
  ChannelTable channels(files);
  channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
  channels.Find(2)->WriteBytes("abc\r\n");
  channels.CloseChannels({2});
  EXPECT_EQ(files.strikes, 1);
  EXPECT_EQ(files.opens, 2) << "a name found missing is made before it is opened";
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), "abc\r\n");
}

TEST(SharedFolderTest, TargetRemovedBetweenItsOpenAndItsClaimIsMadeAgain) {
  // The other run's probe found the new target empty and removed it after
  // this run had opened it: this run writes into a file that has a name.
  ScopedFolder folder;
  InterferingFileSystem files(Strike::AfterOpen);
  ChannelTable channels(files);
  channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
  channels.Find(2)->WriteBytes("abc\r\n");
  channels.CloseChannels({2});
  EXPECT_EQ(files.strikes, 1);
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), "abc\r\n");
}

// Two tables over the real host stand for two runs: the claims belong to
// each open, so they exclude each other within one process as well.
TEST(SharedFolderTest, FileAnotherRunWritesIsNeitherRemovedNorCut) {
  ScopedFolder folder;
  ChannelTable writer(host::PosixFileSystem());
  ChannelTable neighbour(host::PosixFileSystem());
  writer.OpenChannel("M.TXT", 2, OpenMode::Output);
  EXPECT_FALSE(neighbour.PresenceProbe("M.TXT", 1));
  EXPECT_TRUE(folder.Exists("M.TXT")) << "empty, but another run's target";
  writer.Find(2)->WriteBytes("hello\r\n");
  writer.Find(2)->FlushChannel();
  EXPECT_EQ(CodeOf([&] { neighbour.OpenChannel("M.TXT", 2, OpenMode::Output); }),
            base::error::kPermissionDenied);
  writer.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("M.TXT"), "hello\r\n");
  // Closed: an empty file is removed again, and the name may be written.
  folder.WriteFile("E.TXT", "");
  EXPECT_FALSE(neighbour.PresenceProbe("E.TXT", 1));
  EXPECT_FALSE(folder.Exists("E.TXT"));
  neighbour.OpenChannel("M.TXT", 2, OpenMode::Output);
  neighbour.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("M.TXT"), "");
}

TEST(SharedFolderTest, TargetMadeByAnotherRunWithContentIsCutFirst) {
  // This open's creation finds the file there already, as another run made
  // it and wrote into it: the target still holds only what this run writes.
  ScopedFolder folder;
  InterferingFileSystem files(Strike::BeforeCreate);
  ChannelTable channels(files);
  channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
  channels.Find(2)->WriteBytes("ab");
  channels.CloseChannels({2});
  EXPECT_EQ(files.strikes, 1);
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), "ab");
}

TEST(SharedFolderTest, ProbedSourceIsOpenedOnceAndReadEvenWhenItsNameGoes) {
  ScopedFolder folder;
  folder.WriteFile("SRC.TXT", "text\r\n");
  InterferingFileSystem files(Strike::BeforeRemove);  // never strikes here
  ChannelTable channels(files);
  ASSERT_TRUE(channels.PresenceProbe("SRC.TXT", 1));
  ASSERT_EQ(std::rename(folder.PathOf("SRC.TXT").c_str(), folder.PathOf("MOVED.TXT").c_str()), 0);
  channels.OpenChannel("SRC.TXT", 1, "I");
  std::string text;
  for (int byte = channels.Find(1)->ReadByte(); byte != base::kEndOfText;
       byte = channels.Find(1)->ReadByte()) {
    text += static_cast<char>(byte);
  }
  channels.CloseChannels({1});
  EXPECT_EQ(text, "text\r\n");
  EXPECT_EQ(files.opens, 1);
}

TEST(SharedFolderTest, ProbedFileServesOnlyTheInputOpenOfTheSameName) {
  ScopedFolder folder;
  folder.WriteFile("SRC.TXT", "text\r\n");
  InterferingFileSystem files(Strike::BeforeRemove);
  ChannelTable channels(files);
  // Another name, or another mode, opens the file anew.
  ASSERT_TRUE(channels.PresenceProbe("SRC.TXT", 1));
  channels.OpenChannel("src.txt", 1, "I");
  channels.CloseChannels({1});
  EXPECT_EQ(files.opens, 2);
  ASSERT_TRUE(channels.PresenceProbe("SRC.TXT", 1));
  EXPECT_EQ(CodeOf([&] { channels.OpenChannel("SRC.TXT", 1, "O"); }), 0);
  channels.CloseChannels({1});
  EXPECT_EQ(files.opens, 4);
  // The already-open rule still holds for a handed-over file.
  folder.WriteFile("SRC.TXT", "text\r\n");
  ASSERT_TRUE(channels.PresenceProbe("SRC.TXT", 1));
  channels.OpenChannel("SRC.TXT", 1, "I");
  EXPECT_EQ(CodeOf([&] { channels.OpenChannel("src.txt", 2, "O"); }),
            base::error::kFileAlreadyOpen);
  channels.CloseAllChannels();
}

}  // namespace
}  // namespace channels
