/*
 * Opens numbered channels on real files in a temporary folder and checks the codes raised and the
 * bytes left on disk. A test usually writes a starting file, opens it through a ChannelTable,
 * works on the channel that Find returns, closes it and reads the file back past the table. CodeOf
 * turns a raised error into its number, 0 for none, which a child process can also return as its
 * status. Children take the checks that need dropped privileges, a size limit or mounts. Written
 * bytes wait in a 512-byte buffer, so the sizes chosen decide whether a failure shows in the write
 * or at the close.
 */
#include "channels/file_channel.h"

#include "channels/line_sink.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime_error.h"
#include "host/posix_file_system.h"
#include "support/child_process.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/wrapping_file_system.h"

namespace channels {

using base::OpenMode;
namespace error = base::error;

namespace {

using testing_support::CodeOf;

using testing_support::ChildOptions;
using testing_support::CountingFileSystem;
using testing_support::ForwardingFile;
using testing_support::WrappingFileSystem;
using testing_support::RunInChild;
using testing_support::ScopedFolder;

class FileChannelTest : public testing::Test {
 protected:
  // Declared before the table, so it is built first and destroyed last: the table goes while the
  // folder still exists.
  ScopedFolder folder;
  ChannelTable channels{host::PosixFileSystem()};

  std::string ReadAll(int number) {
    std::string text;
    for (int byte = channels.Find(number)->ReadByte(); byte != base::kEndOfText;
         byte = channels.Find(number)->ReadByte()) {
      text += static_cast<char>(byte);
    }
    return text;
  }
};

// Content gives true and stays as it was, an empty file gives false and is deleted, and a missing
// file gives false without being left behind as a new empty one.
TEST_F(FileChannelTest, ProbeAnswersAndLeavesNoEmptyFileBehind) {
  folder.WriteFile("FULL.TXT", "abc");
  folder.WriteFile("EMPTY.TXT", "");
  EXPECT_TRUE(channels.PresenceProbe("FULL.TXT", 4));
  EXPECT_EQ(folder.ReadFile("FULL.TXT"), "abc");
  EXPECT_FALSE(channels.PresenceProbe("EMPTY.TXT", 4));
  EXPECT_FALSE(folder.Exists("EMPTY.TXT"));
  EXPECT_FALSE(channels.PresenceProbe("MISSING.TXT", 4));
  EXPECT_FALSE(folder.Exists("MISSING.TXT"));
  EXPECT_EQ(channels.Find(4), nullptr) << "the probe closes its channel";
}

// These cases raise a code instead of answering false, so a bad path differs from a missing file.
// The channel must be free after a failure too, because each row probes with number 1 again.
TEST_F(FileChannelTest, ProbeFailuresStopWithTheirCodes) {
  mkdir(folder.PathOf("DIR").c_str(), 0777);
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"", error::kBadFileNameOrNumber},
      {"NODIR/FILE.TXT", error::kPathNotFound},
      {"DIR", error::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf([&] { channels.PresenceProbe(c.name, 1); }), c.code) << c.name;
    EXPECT_EQ(channels.Find(1), nullptr) << c.name;
  }
}

// Read-only files, seen by a user who is not root.
TEST_F(FileChannelTest, ProbeOfReadOnlyFiles) {
  folder.WriteFile("RO.TXT", "keep");
  folder.WriteFile("ROEMPTY.TXT", "");
  // The mode changes only after the content is written, since a 0444 file would refuse that write
  // to a user who is not root.
  chmod(folder.PathOf("RO.TXT").c_str(), 0444);
  chmod(folder.PathOf("ROEMPTY.TXT").c_str(), 0444);
  ChildOptions asNobody;
  // Root passes over permission bits, so the refusal can show only in a child that has dropped its
  // privileges.
  asNobody.dropPrivileges = true;
  auto present = RunInChild([] {
    ChannelTable table(host::PosixFileSystem());
    return table.PresenceProbe("RO.TXT", 1) ? 1 : 2;
  }, asNobody);
  EXPECT_EQ(present.status, 1);
  EXPECT_EQ(folder.ReadFile("RO.TXT"), "keep");
  // Here the status is the raised code itself. If the probe merely answered false, CodeOf would
  // give 0 and the comparison would fail.
  auto emptyOne = RunInChild([] {
    ChannelTable table(host::PosixFileSystem());
    return CodeOf([&] { table.PresenceProbe("ROEMPTY.TXT", 1); });
  }, asNobody);
  EXPECT_EQ(emptyOne.status, error::kPathFileAccessError);
  EXPECT_TRUE(folder.Exists("ROEMPTY.TXT"));
}

TEST_F(FileChannelTest, RefusedAccessWithoutPrivileges) {
  folder.WriteFile("RO.TXT", "keep");
  chmod(folder.PathOf("RO.TXT").c_str(), 0444);
  // 0555 lets the folder be searched but not written, so the refusal comes from creating NEW.TXT
  // and not from finding the path.
  mkdir(folder.PathOf("LOCKED").c_str(), 0555);
  ChildOptions asNobody;
  asNobody.dropPrivileges = true;
  auto target = RunInChild([] {
    ChannelTable table(host::PosixFileSystem());
    return CodeOf([&] { table.OpenChannel("RO.TXT", 2, OpenMode::Output); });
  }, asNobody);
  EXPECT_EQ(target.status, error::kPathFileAccessError);
  EXPECT_EQ(folder.ReadFile("RO.TXT"), "keep");
  auto probe = RunInChild([] {
    ChannelTable table(host::PosixFileSystem());
    return CodeOf([&] { table.PresenceProbe("LOCKED/NEW.TXT", 1); });
  }, asNobody);
  EXPECT_EQ(probe.status, error::kPathFileAccessError);
}

TEST_F(FileChannelTest, OutputReplacesTheOldContentAtTheClose) {
  // 1000 old bytes against 10 new ones: if the file were overwritten from its start but not cut,
  // 990 old bytes would remain.
  folder.WriteFile("OLD.TXT", std::string(1000, 'x'));
  channels.OpenChannel("OLD.TXT", 2, "O");
  EXPECT_EQ(folder.ReadFile("OLD.TXT").size(), 1000u)
      << "nothing is cut before the first write-out";
  channels.Find(2)->WriteBytes("0123456789");
  channels.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("OLD.TXT"), "0123456789");

  // A run that writes nothing still replaces the old content, so here the close alone has to cut
  // the 10 bytes to none.
  channels.OpenChannel("OLD.TXT", 2, "O");
  channels.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("OLD.TXT"), "");
}

TEST_F(FileChannelTest, ChannelLengthWritesOutWaitingBytes) {
  channels.OpenChannel("NEW.TXT", 2, OpenMode::Output);
  // Ten bytes are far below the buffer's 512, so without the length query they would wait until
  // the close. The close must then not write them a second time.
  channels.Find(2)->WriteBytes("0123456789");
  EXPECT_EQ(channels.ChannelLength(2), 10);
  EXPECT_EQ(folder.ReadFile("NEW.TXT"), "0123456789");
  channels.CloseAllChannels();
  EXPECT_EQ(folder.ReadFile("NEW.TXT"), "0123456789");
}

TEST_F(FileChannelTest, EndMarkEndsTheText) {
  folder.WriteFile("MARK.TXT", "XY\x1AVW");
  channels.OpenChannel("MARK.TXT", 1, OpenMode::Input);
  EXPECT_FALSE(channels.AtEndOfFile(1));
  EXPECT_EQ(channels.Find(1)->ReadByte(), 'X');
  EXPECT_FALSE(channels.AtEndOfFile(1));
  EXPECT_EQ(channels.Find(1)->ReadByte(), 'Y');
  // The end is reported right after Y, while the mark is still unread. Reading there gives
  // kEndOfText and leaves the channel at its end, so V and W are never reached.
  EXPECT_TRUE(channels.AtEndOfFile(1));
  EXPECT_EQ(channels.Find(1)->ReadByte(), base::kEndOfText);
  EXPECT_TRUE(channels.AtEndOfFile(1));

  folder.WriteFile("ONLY.TXT", "\x1A");
  channels.OpenChannel("ONLY.TXT", 2, OpenMode::Input);
  EXPECT_TRUE(channels.AtEndOfFile(2));
}

TEST_F(FileChannelTest, AtEndOfFileNeverConsumesAByte) {
  std::string text;
  // 1500 bytes take three buffer loads, 512 + 512 + 476, so the question is also asked at the
  // buffer's edges. The running alphabet makes a lost or doubled byte show in the comparison.
  for (int i = 0; i < 1500; ++i) text += static_cast<char>('a' + i % 26);
  folder.WriteFile("LONG.TXT", text);
  channels.OpenChannel("LONG.TXT", 1, OpenMode::Input);
  std::string seen;
  while (!channels.AtEndOfFile(1)) seen += static_cast<char>(channels.Find(1)->ReadByte());
  EXPECT_EQ(seen, text);
}

TEST_F(FileChannelTest, AvailableStopsBeforeTheEndMark) {
  // The literal is split because D, E and F are hex digits and would otherwise be read as part of
  // the \x1A escape.
  folder.WriteFile("MARK.TXT", "ABC\x1A" "DEF");
  channels.OpenChannel("MARK.TXT", 1, OpenMode::Input);
  FileChannel& channel = *channels.Find(1);
  // Available shows the bytes without taking them, and Consume moves past them. After 3 bytes the
  // view is empty, although DEF still follows the mark in the file.
  EXPECT_EQ(channel.Available(), "ABC");
  channel.Consume(3);
  EXPECT_EQ(channel.Available(), "");
  EXPECT_TRUE(channels.AtEndOfFile(1));
}

TEST_F(FileChannelTest, ReadsAndWritesInWholeBuffers) {
  CountingFileSystem counting;
  ChannelTable table(counting);
  // Exactly one buffer: the first read gives 512 bytes, and only a second read that gives 0 tells
  // that the file ends there.
  folder.WriteFile("EXACT.TXT", std::string(512, 'e'));
  table.OpenChannel("EXACT.TXT", 1, OpenMode::Input);
  while (!table.AtEndOfFile(1)) table.Find(1)->ReadByte();
  EXPECT_EQ(counting.log.reads, (std::vector<std::size_t>{512, 0}));
  table.CloseChannels({1});

  table.OpenChannel("OUT.TXT", 2, OpenMode::Output);
  // Five lines make 500 bytes and fit. The sixth adds 12 to reach 512, which goes out, and its
  // other 88 bytes wait.
  for (int line = 0; line < 6; ++line) table.Find(2)->WriteBytes(std::string(100, 'o'));
  EXPECT_EQ(counting.log.writes, (std::vector<std::size_t>{512}))
      << "the line that crosses 512 bytes writes out one full buffer";
  // The 88 waiting bytes take 424 of these to make the second 512. The remaining 576 are more than
  // a buffer and go out directly, so nothing is left for the close: 512 + 512 + 576 = 1600.
  table.Find(2)->WriteBytes(std::string(1000, 'd'));
  EXPECT_EQ(counting.log.writes, (std::vector<std::size_t>{512, 512, 576}))
      << "the buffer fills up first; once it is written out, a rest of a buffer's length or "
         "more passes the buffer";
  table.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("OUT.TXT").size(), 1600u);
}

// Only a target that holds something is cut, once, when its first bytes go out.
TEST_F(FileChannelTest, OnlyATargetWithContentIsCut) {
  struct Case {
    const char* label;
    std::optional<std::string> before;  // the file's content before, or none
    int truncates;
  } cases[] = {
      {"a new target", std::nullopt, 0},
      {"an empty target", "", 0},
      {"a target with content", "old content", 1},
  };
  for (const Case& c : cases) {
    // Each row has its own folder and its own log, so neither an OUT.TXT nor a count carries over
    // from the row before.
    ScopedFolder place;
    CountingFileSystem counting;
    ChannelTable table(counting);
    // Without a value the file is not created at all, which is a different case from a file
    // created with no bytes.
    if (c.before) place.WriteFile("OUT.TXT", *c.before);
    table.OpenChannel("OUT.TXT", 2, OpenMode::Output);
    // 600 bytes go out in two parts, 512 during the write and 88 at the close. A cut at each
    // write-out would count 2 and lose the first 512 bytes.
    table.Find(2)->WriteBytes(std::string(600, 'n'));
    table.CloseChannels({2});
    EXPECT_EQ(counting.log.truncates, c.truncates) << c.label;
    EXPECT_EQ(place.ReadFile("OUT.TXT"), std::string(600, 'n')) << c.label;
  }
}

// A target that cannot be cut keeps its old content, and none of the bytes
// of this run reach it, neither then nor at the close.
TEST_F(FileChannelTest, TargetThatCannotBeCutKeepsNoBytesOfTheRun) {
  // 10 bytes stay in the buffer, so the cut is first tried at the close; 600 cross 512, so it is
  // tried inside WriteBytes. Both ways must end in the same state.
  for (std::size_t written : {10u, 600u}) {
    ScopedFolder place;
    CountingFileSystem counting;
    counting.log.refuseTruncate = true;
    ChannelTable table(counting);
    place.WriteFile("OUT.TXT", std::string(2000, 'o'));
    table.OpenChannel("OUT.TXT", 2, OpenMode::Output);
    int code = CodeOf([&] { table.Find(2)->WriteBytes(std::string(written, 'n')); });
    // The close is asked for its code only when the write raised nothing, so the variable holds
    // the first failure from either place.
    if (code == 0) code = CodeOf([&] { table.CloseAllChannels(); });
    EXPECT_EQ(code, error::kDeviceIoError) << written;
    EXPECT_EQ(CodeOf([&] { table.CloseAllChannels(); }), 0) << written;
    EXPECT_EQ(place.ReadFile("OUT.TXT"), std::string(2000, 'o')) << written;
    // The unchanged content alone would not reveal a write that was tried and failed, so the log
    // is checked as well.
    EXPECT_TRUE(counting.log.writes.empty()) << written;
  }
}

TEST_F(FileChannelTest, AlreadyOpenRule) {
  folder.WriteFile("SRC.TXT", "source");
  ASSERT_EQ(symlink("SRC.TXT", folder.PathOf("LINK.TXT").c_str()), 0);
  channels.OpenChannel("SRC.TXT", 1, "I");
  EXPECT_EQ(CodeOf([&] { channels.OpenChannel("SRC.TXT", 2, "O"); }), error::kFileAlreadyOpen);
  // The link has another name but reaches the same file, so the rule has to go by the file and not
  // by the spelling. Output through the link would otherwise replace what channel 1 is reading.
  EXPECT_EQ(CodeOf([&] { channels.OpenChannel("LINK.TXT", 2, "O"); }), error::kFileAlreadyOpen);
  EXPECT_EQ(CodeOf([&] { channels.OpenChannel("OTHER.TXT", 1, "O"); }), error::kFileAlreadyOpen)
      << "channel 1 is taken";
  EXPECT_EQ(CodeOf([&] { channels.OpenChannel("LINK.TXT", 3, "I"); }), 0)
      << "reading one file twice is allowed";
  channels.CloseAllChannels();
  EXPECT_EQ(folder.ReadFile("SRC.TXT"), "source");
}

TEST_F(FileChannelTest, ClosingChannelsThatAreNotOpenDoesNothing) {
  // Closing is lenient where the queries are strict: AtEndOfFile and ChannelLength raise
  // kBadFileNameOrNumber for a number that is not open.
  EXPECT_EQ(CodeOf([&] { channels.CloseChannels({1, 2}); }), 0);
}

TEST_F(FileChannelTest, OpenArgumentChecksComeInOrder) {
  // Where a row has two faults, its code tells which check comes first: with number -1 and no
  // mode, the number wins. The row with a small i gets as far as looking for the file, so the
  // small letter passes as a mode.
  struct Case {
    const char* label;
    std::string_view name;
    int number;
    std::string_view mode;
    std::optional<int> recordLength;
    int code;
  } cases[] = {
      {"channel above 255", "A.TXT", 256, "I", {}, error::kBadFileNameOrNumber},
      {"channel below 0 before the mode", "A.TXT", -1, "", {}, error::kBadFileNameOrNumber},
      {"empty mode", "A.TXT", 1, "", {}, error::kBadFileMode},
      {"unknown mode", "A.TXT", 1, "X", {}, error::kBadFileMode},
      {"empty name", "", 1, "O", {}, error::kBadFileNameOrNumber},
      {"channel 0", "A.TXT", 0, "O", {}, error::kBadFileNameOrNumber},
      {"record length 0", "A.TXT", 1, "R", 0, error::kIllegalFunctionCall},
      {"missing input", "A.TXT", 1, "i", {}, error::kFileNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf([&] { channels.OpenChannel(c.name, c.number, c.mode, c.recordLength); }),
              c.code)
        << c.label;
  }
  // Output can create a file, so an argument check that came too late would leave A.TXT behind.
  EXPECT_FALSE(folder.Exists("A.TXT"));
}

TEST_F(FileChannelTest, ChannelQueriesCheckTheChannel) {
  EXPECT_EQ(CodeOf([&] { channels.AtEndOfFile(3); }), error::kBadFileNameOrNumber);
  EXPECT_EQ(CodeOf([&] { channels.ChannelLength(3); }), error::kBadFileNameOrNumber);
  // The same query on the same number now raises another code: the channel is found, but it is not
  // open for reading.
  channels.OpenChannel("OUT.TXT", 3, OpenMode::Output);
  EXPECT_EQ(CodeOf([&] { channels.AtEndOfFile(3); }), error::kBadFileMode);
}

TEST_F(FileChannelTest, AppendGoesOnAtTheEndMark) {
  // Six bytes, the last of them the mark. The new line starts on the mark and overwrites it; put
  // after the mark, it would lie beyond the end of the text. The close adds no new mark.
  folder.WriteFile("LOG.TXT", "one\r\n\x1A");
  channels.OpenChannel("LOG.TXT", 1, OpenMode::Append);
  channels.Find(1)->WriteBytes("two\r\n");
  channels.CloseAllChannels();
  EXPECT_EQ(folder.ReadFile("LOG.TXT"), "one\r\ntwo\r\n");
}

TEST_F(FileChannelTest, DeleteFileRules) {
  folder.WriteFile("GONE.TXT", "x");
  channels.DeleteFile("GONE.TXT");
  EXPECT_FALSE(folder.Exists("GONE.TXT"));
  EXPECT_EQ(CodeOf([&] { channels.DeleteFile("GONE.TXT"); }), error::kFileNotFound);
  folder.WriteFile("OPEN.TXT", "x");
  // A channel that only reads is enough to keep its file from being deleted.
  channels.OpenChannel("OPEN.TXT", 1, OpenMode::Input);
  EXPECT_EQ(CodeOf([&] { channels.DeleteFile("OPEN.TXT"); }), error::kFileAlreadyOpen);
  EXPECT_TRUE(folder.Exists("OPEN.TXT"));
}

// A medium mounted read-only: an empty file found by the probe cannot be
// deleted, and that is "Permission denied", as writing there is. The mount
// lives in a mount namespace of the child's own.
// Makes the calling process, single-threaded and not root, the root of a
// user namespace of its own, where it may mount; false where the system
// gives no such namespace.
bool BecomeRootOfOwnUserNamespace() {
  // Both IDs are read before unshare, because inside the new namespace they show as the overflow
  // ID until the maps are written.
  const std::string uid = std::to_string(getuid());
  const std::string gid = std::to_string(getgid());
  if (unshare(CLONE_NEWUSER) != 0) return false;
  // fputs mostly just fills the stdio buffer, so a refusal by the kernel tends to show at fclose.
  // Both results count, and fclose stands first so that the file is closed even when fputs has
  // failed.
  auto write = [](const char* path, const std::string& text) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) return false;
    const bool written = std::fputs(text.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
  };
  // The order matters: without privileges, gid_map can be written only after setgroups is denied.
  // A map line holds the inside ID, the outside ID and a count, so user 1000 writes 0 1000 1 and
  // is root inside.
  return write("/proc/self/setgroups", "deny") && write("/proc/self/uid_map", "0 " + uid + " 1") &&
         write("/proc/self/gid_map", "0 " + gid + " 1");
}

TEST_F(FileChannelTest, DeleteOnAReadOnlyMediumIsPermissionDenied) {
  // Kept apart from the child's other results: 0 is success, and a failure is 100 plus the probe's
  // code, which collides only for a code of 100.
  constexpr int kNoMount = 200;
  ASSERT_EQ(mkdir((folder.path() + "/RO").c_str(), 0755), 0);
  auto child = RunInChild([&] {
    const std::string medium = folder.path() + "/RO";
    // Any user but root mounts in a user namespace of its own.
    if (geteuid() != 0 && !BecomeRootOfOwnUserNamespace()) return kNoMount;
    // The new mount namespace comes first. The tree is then made private, so that the tmpfs
    // mounted last does not spread back to the parent's namespace.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("quilmar-ro", medium.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return kNoMount;
    }
    // The file has to be made while the medium is still writable; the remount keeps the content
    // and takes away only the writing.
    folder.WriteFile("RO/EMPTY.TXT", "");
    if (mount(nullptr, medium.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return kNoMount;
    }
    ChannelTable table(host::PosixFileSystem());
    const int probe = CodeOf([&] { table.PresenceProbe("RO\\EMPTY.TXT", 1); });
    const int remove = CodeOf([&] { table.DeleteFile("RO\\EMPTY.TXT"); });
    const bool kept = folder.Exists("RO/EMPTY.TXT");
    // A failure carries the probe's code even when the delete or the kept file is at fault. If the
    // message shows the expected probe code, one of those two went wrong.
    return probe == error::kPermissionDenied && remove == error::kPermissionDenied && kept
               ? 0
               : 100 + probe;
  });
  if (child.status == kNoMount) {
    GTEST_SKIP() << "this machine lets no test mount a file system"
                 << (geteuid() == 0 ? "" : " (not even in a user namespace of its own)");
  }
  EXPECT_EQ(child.status, 0) << "probe gave " << child.status - 100;
}

// The host's file-size limit makes its writes come up short, as a full disk does.
TEST_F(FileChannelTest, ShortWriteIsDiskFullAndKeepsWhatTheFileTook) {
  ChildOptions limited;
  // The first 512 bytes fit and the second 512 come up short after 488. The loop offers 50000
  // bytes, so it is sure to reach the limit.
  limited.fileSizeLimit = 1000;
  auto child = RunInChild([] {
    ChannelTable table(host::PosixFileSystem());
    table.OpenChannel("FULL.TXT", 2, OpenMode::Output);
    // The loop and the close share one CodeOf: the first short write raises, ends the loop and
    // skips the close.
    int code = CodeOf([&] {
      for (int i = 0; i < 5000; ++i) table.Find(2)->WriteBytes("0123456789");
      table.CloseChannels({2});
    });
    if (table.Find(2) != nullptr) return 1;  // a short write leaves the channel lost
    return code;
  }, limited);
  EXPECT_EQ(child.status, error::kDiskFull);
  std::string kept = folder.ReadFile("FULL.TXT");
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.substr(990), "0123456789");
}

TEST_F(FileChannelTest, ShortWriteAtTheCloseIsReportedByTheClose) {
  ChildOptions limited;
  limited.fileSizeLimit = 100;
  auto child = RunInChild([] {
    ChannelTable table(host::PosixFileSystem());
    table.OpenChannel("FULL.TXT", 2, OpenMode::Output);
    // 300 bytes fit in the buffer, so this call succeeds although the limit is 100. The shortage
    // shows only when the close writes them.
    table.Find(2)->WriteBytes(std::string(300, 'z'));
    int code = CodeOf([&] { table.CloseChannels({2}); });
    // The failed close must still give up the channel; 1 is returned if the table still finds it.
    return table.Find(2) == nullptr ? code : 1;
  }, limited);
  EXPECT_EQ(child.status, error::kDiskFull);
  EXPECT_EQ(folder.ReadFile("FULL.TXT"), std::string(100, 'z'));
}

// A device file is never deleted by the probe: it is no ordinary file.
TEST_F(FileChannelTest, CharacterDeviceFiles) {
  // The device reads as empty, yet the probe raises kFileNotFound instead of answering false. The
  // stat call then shows that the node is still there.
  EXPECT_EQ(CodeOf([&] { channels.PresenceProbe("/dev/null", 1); }), error::kFileNotFound);
  struct stat info;
  EXPECT_EQ(stat("/dev/null", &info), 0);
  channels.OpenChannel("/dev/null", 2, OpenMode::Output);
  EXPECT_EQ(channels.Find(2)->kind(), ChannelKind::CharacterDevice);
  EXPECT_EQ(channels.Find(2)->recordLength(), 1u);
  EXPECT_FALSE(channels.Find(2)->truncatePending());
  channels.Find(2)->WriteBytes("line\r\n");
  EXPECT_EQ(CodeOf([&] { channels.CloseChannels({2}); }), 0);
}

// The real file system, with files whose writes can be made to fail: the
// next write throws as an allocation that fails would, or comes up short.
class FailingWritesFileSystem final : public WrappingFileSystem {
 public:
  // A test sets this just before the call that is to fail. It applies to one write, after which
  // writes succeed again.
  enum class Next { Succeeds, ThrowsBadAlloc, ComesUpShort };
  Next next = Next::Succeeds;

 private:
  class FailingFile final : public ForwardingFile {
   public:
    FailingFile(std::unique_ptr<host::File> real, Next& next)
        : ForwardingFile(std::move(real)), next_(next) {}
    host::Transfer Write(const char* data, std::size_t size) override {
      // Returns before the real file is called, so a short write here leaves not one byte in the
      // file.
      if (Fail()) return {0, 0, true};
      return ForwardingFile::Write(data, size);
    }
    host::Transfer WriteJoined(const char* head, std::size_t headSize, const char* data,
                               std::size_t size) override {
      if (Fail()) return {0, 0, true};
      return ForwardingFile::WriteJoined(head, headSize, data, size);
    }

   private:
    // True for a short write; throws for a failed allocation.
    bool Fail() {
      // The choice is reset before the throw, so the failure is spent even when an exception
      // leaves this method. Otherwise the later close would fail too, and the kept bytes would not
      // reach the file.
      const Next now = std::exchange(next_, Next::Succeeds);
      if (now == Next::ThrowsBadAlloc) throw std::bad_alloc();
      return now == Next::ComesUpShort;
    }
    // Refers to the file system's own member, so a test can arm a file that is already open. The
    // file system must outlive its files, which is why the tests declare it before the table.
    Next& next_;
  };

  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) override {
    return std::make_unique<FailingFile>(std::move(real), next);
  }
};

// A write that cannot have its memory leaves the finished bytes waiting in
// the channel, so that the close at the stop still writes them: by the
// byte writes' full buffer, and by a sink's run of lines.
TEST_F(FileChannelTest, WriteWithoutMemoryKeepsTheWaitingBytes) {
  FailingWritesFileSystem fileSystem;
  {
    ChannelTable table(fileSystem);
    table.OpenChannel("BYTES.TXT", 2, OpenMode::Output);
    // Exactly 512 bytes fill the buffer without sending it out; the next byte is the one that
    // forces the write. That byte is refused with the failure and must not turn up in the file.
    table.Find(2)->WriteBytes(std::string(512, 'a'));
    fileSystem.next = FailingWritesFileSystem::Next::ThrowsBadAlloc;
    EXPECT_THROW(table.Find(2)->WriteBytes("b"), std::bad_alloc);
    table.CloseAllChannels();
  }
  EXPECT_EQ(folder.ReadFile("BYTES.TXT"), std::string(512, 'a'));
  {
    ChannelTable table(fileSystem);
    table.OpenChannel("LINES.TXT", 2, OpenMode::Output);
    LineSink sink(*table.Find(2));
    const std::string first = "first\r\n";
    // These 7 bytes wait in the channel. The 2000 that follow do not fit, so the sink has to
    // write, and the failure must keep the first line and nothing of the second run.
    sink.WriteLines(first, {});
    fileSystem.next = FailingWritesFileSystem::Next::ThrowsBadAlloc;
    const std::string many(2000, 'x');
    EXPECT_THROW(sink.WriteLines(many, {}), std::bad_alloc);
    table.CloseAllChannels();
  }
  EXPECT_EQ(folder.ReadFile("LINES.TXT"), "first\r\n");
}

// A short write leaves the channel lost: it stays a valid object for
// whoever holds it, writes nothing more, the table passes it over, its
// close reports nothing, and its number can be opened again.
TEST_F(FileChannelTest, ShortWriteLeavesTheChannelLostNotDestroyed) {
  FailingWritesFileSystem fileSystem;
  ChannelTable table(fileSystem);
  table.OpenChannel("LOST.TXT", 2, OpenMode::Output);
  // The reference and the sink are taken while the channel still works, to show that both stay
  // usable once Find gives null for its number.
  FileChannel& channel = *table.Find(2);
  LineSink sink(channel);
  // 500 bytes wait below the 512; the next 100 force the write that comes up short.
  sink.WriteLines(std::string(500, 'k'), {});
  fileSystem.next = FailingWritesFileSystem::Next::ComesUpShort;
  EXPECT_EQ(CodeOf([&] { sink.WriteLines(std::string(100, 'k'), {}); }), error::kDiskFull);
  EXPECT_TRUE(channel.lost());
  sink.WriteLines(std::string(2000, 'k'), {});  // nothing reaches the file
  sink.WriteOutHeldBytes();
  EXPECT_EQ(table.Find(2), nullptr);
  EXPECT_EQ(CodeOf([&] { table.ChannelLength(2); }), error::kBadFileNameOrNumber);
  EXPECT_EQ(CodeOf([&] { table.CloseAllChannels(); }), 0);
  table.OpenChannel("AGAIN.TXT", 2, OpenMode::Output);
  EXPECT_EQ(CodeOf([&] { table.CloseChannels({2}); }), 0);
  EXPECT_EQ(folder.ReadFile("LOST.TXT"), "");
}

}  // namespace
}  // namespace channels
