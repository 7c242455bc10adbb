#include "host/posix_file_system.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/scoped_folder.h"

namespace host {
namespace {

using testing_support::ChildOptions;
using testing_support::RunInChild;
using testing_support::ScopedFolder;

std::unique_ptr<File> OpenOrFail(const std::string& path, Access access) {
  std::unique_ptr<File> file;
  EXPECT_EQ(PosixFileSystem().Open(path, access, file), 0) << path;
  return file;
}

TEST(PosixFileTest, WaitingBytesReachTheFileAtLengthAndClose) {
  ScopedFolder folder;
  folder.WriteFile("OUT", "");
  auto file = OpenOrFail("OUT", Access::Write);
  EXPECT_EQ(file->Write("abc", 3).count, 3u);
  EXPECT_EQ(folder.ReadFile("OUT"), "") << "the bytes wait in the write-behind block";
  EXPECT_EQ(file->Length().bytes, 3u);
  EXPECT_EQ(folder.ReadFile("OUT"), "abc");
  EXPECT_EQ(file->Write("de", 2).count, 2u);
  Transfer closed = file->Close();
  EXPECT_EQ(closed.error, 0);
  EXPECT_FALSE(closed.shortWrite);
  EXPECT_EQ(folder.ReadFile("OUT"), "abcde");
}

TEST(PosixFileTest, TruncateCutsWhereTheReaderStands) {
  ScopedFolder folder;
  folder.WriteFile("DATA", "0123456789");
  auto file = OpenOrFail("DATA", Access::ReadWrite);
  char bytes[4];
  ASSERT_EQ(file->Read(bytes, 4).count, 4u) << "the read-ahead block holds all ten bytes";
  EXPECT_EQ(file->Truncate(), 0);
  file->Close();
  EXPECT_EQ(folder.ReadFile("DATA"), "0123");
}

TEST(PosixFileTest, OpenReportsWhatTheHostSays) {
  ScopedFolder folder;
  folder.WriteFile("FILE", "x");
  std::unique_ptr<File> file;
  EXPECT_EQ(PosixFileSystem().Open("MISSING", Access::Read, file), ENOENT);
  EXPECT_EQ(PosixFileSystem().Open(".", Access::Read, file), EISDIR)
      << "a directory opens for no access";
  EXPECT_EQ(PosixFileSystem().Open("FILE/X", Access::Read, file), ENOTDIR);
  EXPECT_EQ(PosixFileSystem().Create("FILE"), 0) << "an existing file counts as created";
  EXPECT_EQ(folder.ReadFile("FILE"), "x");
}

TEST(PosixFileTest, FullMediumIsAShortWrite) {
  ScopedFolder folder;
  ChildOptions limited;
  limited.fileSizeLimit = 1000;
  auto child = RunInChild([] {
    std::unique_ptr<File> file;
    if (PosixFileSystem().Create("FULL") != 0) return 1;
    if (PosixFileSystem().Open("FULL", Access::Write, file) != 0) return 2;
    const std::string block(kHostBlockSize, 'b');
    Transfer put = file->Write(block.data(), block.size());  // fills the block: written out
    if (!put.shortWrite || put.error != 0) return 3;
    file->Abandon();
    return 0;
  }, limited);
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(folder.ReadFile("FULL"), std::string(1000, 'b'));
}

}  // namespace
}  // namespace host
