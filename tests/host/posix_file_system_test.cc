#include "host/posix_file_system.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/scoped_folder.h"
#include "support/sparse_file.h"

namespace host {
namespace {

using testing_support::ChildOptions;
using testing_support::RunInChild;
using testing_support::FileLengthOf;
using testing_support::kFourGiB;
using testing_support::ReadFileBytes;
using testing_support::ScopedFolder;
using testing_support::WriteSparseFile;

// ASSERT macros need a function that returns void, so a failed open is only recorded here and the
// test goes on with whatever pointer it got.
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
  // Asking for the length has to push the three waiting bytes out first; the next check finds them
  // on disk.
  EXPECT_EQ(file->Length().bytes, 3u);
  EXPECT_EQ(folder.ReadFile("OUT"), "abc");
  // These two bytes wait again, so it is Close that has to write them and report any failure.
  EXPECT_EQ(file->Write("de", 2).count, 2u);
  Transfer closed = file->Close();
  EXPECT_EQ(closed.error, 0);
  EXPECT_FALSE(closed.shortWrite);
  EXPECT_EQ(folder.ReadFile("OUT"), "abcde");
}

// The claims are the open's, not the process's: two opens in this process
// stand for two runs.
TEST(PosixFileTest, WritersAndRemovalsOfOneFileExcludeEachOther) {
  ScopedFolder folder;
  folder.WriteFile("M.TXT", "");
  auto writer = OpenOrFail("M.TXT", Access::Write);
  auto neighbour = OpenOrFail("M.TXT", Access::ReadWrite);
  EXPECT_EQ(writer->ClaimForWriting(), WriteClaim::Held);
  EXPECT_EQ(neighbour->ClaimForWriting(), WriteClaim::Busy);
  EXPECT_FALSE(neighbour->ClaimForRemoval()) << "another run writes the file";
  writer->Close();
  EXPECT_TRUE(neighbour->ClaimForRemoval());
  auto late = OpenOrFail("M.TXT", Access::Write);
  EXPECT_EQ(late->ClaimForWriting(), WriteClaim::Removing);
  auto other = OpenOrFail("M.TXT", Access::ReadWrite);
  EXPECT_FALSE(other->ClaimForRemoval()) << "one removal at a time";
  ASSERT_EQ(PosixFileSystem().Remove("M.TXT"), 0);
  neighbour->Close();
  EXPECT_EQ(late->ClaimForWriting(), WriteClaim::Gone) << "removed before the claim was had";
}

TEST(PosixFileTest, OnlyOrdinaryFilesTakeClaims) {
  // Two runs may well write to the null device or a pipe at once.
  ScopedFolder folder;
  ASSERT_EQ(mkfifo("PIPE", 0666), 0);
  auto reader = OpenOrFail("PIPE", Access::Read);
  for (const char* path : {"/dev/null", "PIPE"}) {
    auto first = OpenOrFail(path, Access::Write);
    auto second = OpenOrFail(path, Access::Write);
    EXPECT_EQ(first->ClaimForWriting(), WriteClaim::Held) << path;
    EXPECT_EQ(second->ClaimForWriting(), WriteClaim::Held) << path;
    EXPECT_TRUE(second->ClaimForRemoval()) << path;
  }
}

TEST(PosixFileTest, TruncateCutsWhereTheReaderStands) {
  ScopedFolder folder;
  folder.WriteFile("DATA", "0123456789");
  auto file = OpenOrFail("DATA", Access::ReadWrite);
  char bytes[4];
  ASSERT_EQ(file->Read(bytes, 4).count, 4u) << "the read-ahead block holds all ten bytes";
  // The read-ahead has moved the host's own offset to 10 while the reader stands at 4. A cut at
  // the host's offset would leave all ten bytes in place.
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
  // The content check that follows shows that Create does not empty a file that is already there.
  EXPECT_EQ(PosixFileSystem().Create("FILE"), 0) << "an existing file counts as created";
  EXPECT_EQ(folder.ReadFile("FILE"), "x");
}

TEST(PosixFileTest, FullMediumIsAShortWrite) {
  ScopedFolder folder;
  ChildOptions limited;
  // The limit lies below one block, so the host takes the first 1000 bytes and refuses the rest.
  // It holds for the whole process, hence the child.
  limited.fileSizeLimit = 1000;
  auto child = RunInChild([] {
    std::unique_ptr<File> file;
    if (PosixFileSystem().Create("FULL") != 0) return 1;
    if (PosixFileSystem().Open("FULL", Access::Write, file) != 0) return 2;
    const std::string block(kHostBlockSize, 'b');
    Transfer put = file->Write(block.data(), block.size());  // fills the block: written out
    // A full medium shows as shortWrite with error 0, not as an errno.
    if (!put.shortWrite || put.error != 0) return 3;
    file->Abandon();
    return 0;
  }, limited);
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(folder.ReadFile("FULL"), std::string(1000, 'b'));
}

// The write requests this thread has made of the host so far, as the host
// counts them (a writev is one); none when the host keeps no such count.
std::optional<std::uint64_t> WriteRequestsSoFar() {
  std::ifstream io("/proc/thread-self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "syscw:") return value;
  }
  return std::nullopt;
}

// The requests that the cutting rule makes of `size` bytes written at
// `from`: one for each stretch between multiples of kWriteRequestSize that
// they touch.
std::uint64_t RequestsOver(std::uint64_t from, std::uint64_t size) {
  if (size == 0) return 0;
  return (from + size - 1) / kWriteRequestSize - from / kWriteRequestSize + 1;
}

// A large write's requests end at the multiples of kWriteRequestSize of the
// file's position, wherever it stands (after a Seek, with bytes waiting in
// the write-behind block in front of the write): seen by the host's count
// of write requests and by the bytes that land. A rule that cut requests
// of the write's own length, or that left the waiting bytes out, would
// count otherwise in one of these cases.
// ctest-labels: needs-native
TEST(PosixFileTest, LargeWritesAreCutAtTheRequestSizesMultiples) {
  if (!WriteRequestsSoFar()) GTEST_SKIP() << "the host counts no write requests of a thread";
  constexpr std::uint64_t R = kWriteRequestSize;
  struct Case {
    std::uint64_t seekTo;   // where the file is put first
    std::size_t waiting;    // small bytes written first, left in the write-behind block
    std::size_t size;       // then one large write
  } cases[] = {
      {0, 0, 1024 * 1024},
      {0, 0, 3 * R},
      {R - 10, 0, R + 20},            // three requests, two by the write's own length
      {R - 200, 300, 200000},         // the waiting bytes end past the multiple
      {1000, 300, kHostBlockSize},    // the least large write
      {5 * R + 7, 4000, 3 * R},
      {2 * R, 1, R - 1},              // ends at a multiple: no empty request after it
  };
  ScopedFolder folder;
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.seekTo) + " + " + std::to_string(c.waiting) +
                              " + " + std::to_string(c.size);
    folder.WriteFile("CUT", "");
    auto file = OpenOrFail("CUT", Access::Write);
    ASSERT_EQ(file->Seek(c.seekTo), 0) << label;
    const std::string small(c.waiting, 's');
    ASSERT_EQ(file->Write(small.data(), small.size()).count, small.size()) << label;
    std::string large(c.size, 'x');
    for (std::size_t at = 0; at < large.size(); at += 4093) large[at] = static_cast<char>('a' + at % 26);
    const std::uint64_t before = *WriteRequestsSoFar();
    const Transfer put = file->Write(large.data(), large.size());
    const std::uint64_t requests = *WriteRequestsSoFar() - before;
    EXPECT_EQ(put.count, large.size()) << label;
    EXPECT_EQ(requests, RequestsOver(c.seekTo, c.waiting + c.size)) << label;
    ASSERT_EQ(file->Close().error, 0) << label;
    EXPECT_EQ(FileLengthOf(folder.PathOf("CUT")), c.seekTo + c.waiting + c.size) << label;
    EXPECT_TRUE(ReadFileBytes(folder.PathOf("CUT"), c.seekTo, c.waiting + c.size) == small + large)
        << label;
  }
}

// A file-size limit at a multiple of kWriteRequestSize: every request in
// front of it lands whole, the one behind it is refused outright, and the
// write is short by what lies past the limit.
TEST(PosixFileTest, ALimitAtAMultipleStopsTheWriteThere) {
  ScopedFolder folder;
  ChildOptions limited;
  limited.fileSizeLimit = static_cast<long>(2 * kWriteRequestSize);
  auto child = RunInChild([] {
    std::unique_ptr<File> file;
    if (PosixFileSystem().Create("LIMIT") != 0) return 1;
    if (PosixFileSystem().Open("LIMIT", Access::Write, file) != 0) return 2;
    if (file->Seek(kWriteRequestSize - 10) != 0) return 3;
    const std::string large(2 * kWriteRequestSize, 'l');
    const Transfer put = file->Write(large.data(), large.size());
    if (!put.shortWrite || put.error != 0) return 4;
    if (put.count != kWriteRequestSize + 10) return 5;
    file->Abandon();
    return 0;
  }, limited);
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(FileLengthOf(folder.PathOf("LIMIT")), 2 * kWriteRequestSize);
}

// Writing ahead takes the bytes in front of the last multiple of
// kWriteRequestSize within the write-behind block and the pieces, and only
// once they make a large write; the rest of that write then goes to the
// file at once, however short. The requests are those of one Write of the
// whole.
// ctest-labels: needs-native
TEST(PosixFileTest, WritingAheadTakesWhatOneWriteWouldWriteFirst) {
  if (!WriteRequestsSoFar()) GTEST_SKIP() << "the host counts no write requests of a thread";
  constexpr std::size_t R = kWriteRequestSize;
  ScopedFolder folder;
  folder.WriteFile("AHEAD", "");
  auto file = OpenOrFail("AHEAD", Access::Write);
  std::string text(3 * R, '\0');
  for (std::size_t at = 0; at < text.size(); ++at) text[at] = static_cast<char>('a' + at % 23);
  const char* bytes = text.data();
  // 300 bytes wait; 100 KB more make no large write yet.
  ASSERT_EQ(file->Write(bytes, 300).count, 300u);
  const File::Piece small[] = {{bytes + 300, 100000}};
  Transfer ahead = file->WriteAhead(small);
  EXPECT_EQ(ahead.count, 0u);
  // In two pieces, 450 KB: up to the first multiple, with the waiting bytes
  // in front, in one request.
  std::uint64_t before = *WriteRequestsSoFar();
  const File::Piece more[] = {{bytes + 300, 200000}, {bytes + 200300, 250000}};
  ahead = file->WriteAhead(more);
  EXPECT_EQ(ahead.count, R - 300);
  EXPECT_EQ(*WriteRequestsSoFar() - before, 1u);
  EXPECT_EQ(FileLengthOf(folder.PathOf("AHEAD")), R);
  // Less than a request further: nothing.
  const File::Piece within[] = {{bytes + R, 1000}};
  EXPECT_EQ(file->WriteAhead(within).count, 0u);
  // The rest, a few bytes, lands at once.
  before = *WriteRequestsSoFar();
  const File::Piece rest[] = {{bytes + R, 10}, {bytes + R + 10, 5}};
  const Transfer put = file->WritePieces(rest, true);
  EXPECT_EQ(put.count, 15u);
  EXPECT_EQ(*WriteRequestsSoFar() - before, 1u);
  EXPECT_EQ(FileLengthOf(folder.PathOf("AHEAD")), R + 15);
  // Without `restOfAhead`, a few bytes wait in the write-behind block.
  const File::Piece tail[] = {{bytes + R + 15, 7}};
  EXPECT_EQ(file->WritePieces(tail, false).count, 7u);
  EXPECT_EQ(FileLengthOf(folder.PathOf("AHEAD")), R + 15);
  ASSERT_EQ(file->Close().error, 0);
  EXPECT_TRUE(folder.ReadFile("AHEAD") == text.substr(0, R + 22));
}

// Makes every later directory read (getdents) of this process fail with
// `err`. False when the host lets no process filter its system calls (an
// emulator that runs the program refuses it).
bool FailDirectoryReads(int err) {
#ifdef __NR_getdents
  constexpr unsigned kOtherRead = __NR_getdents;
#else
  // Without the older call both comparisons in the filter test the same number, which changes
  // nothing.
  constexpr unsigned kOtherRead = __NR_getdents64;
#endif
  // Takes the operand before the two jumps, while sock_filter stores it last; the casts keep the
  // braces from rejecting a narrowing.
  const auto instruction = [](unsigned code, unsigned k, unsigned char jumpTrue,
                              unsigned char jumpFalse) {
    return sock_filter{static_cast<unsigned short>(code), jumpTrue, jumpFalse,
                       static_cast<std::uint32_t>(k)};
  };
  // Jumps count from the following instruction. A match on getdents64 skips two and a match on the
  // other call skips one, so both land on the errno return; any other call falls through to the
  // allow.
  sock_filter filter[] = {
      instruction(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr), 0, 0),
      instruction(BPF_JMP | BPF_JEQ | BPF_K, __NR_getdents64, 2, 0),
      instruction(BPF_JMP | BPF_JEQ | BPF_K, kOtherRead, 1, 0),
      instruction(BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0),
      instruction(BPF_RET | BPF_K,
                  SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA), 0, 0),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // An unprivileged process may install a filter only after giving up new privileges, so the order
  // matters. The filter cannot be removed again, so this belongs in a child.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A listing that fails part-way is the failure's errno and no entries, not
// a short or empty folder.
// ctest-labels: needs-native
TEST(PosixFileSystemTest, ListingThatFailsIsItsErrnoNotTheFoldersEnd) {
  // Exit status for a refused filter. Otherwise 0 is a pass, 1 means entries were left over, and
  // 100 plus List's result means a wrong errno: 100 is a listing that claimed success.
  constexpr int kNoFilter = 200;
  ScopedFolder folder;
  folder.WriteFile("A.TXT", "a");
  for (const int err : {EIO, EOVERFLOW}) {
    auto child = RunInChild([err] {
      if (!FailDirectoryReads(err)) return kNoFilter;
      // Filled beforehand, so that an empty vector afterwards proves List cleared it.
      std::vector<DirectoryEntry> entries = {{"STALE", true}};
      const int listed = PosixFileSystem().List(".", entries);
      if (listed != err) return 100 + listed;
      return entries.empty() ? 0 : 1;
    });
    ASSERT_NE(child.status, kNoFilter) << "this host lets no process filter its system calls";
    EXPECT_EQ(child.status, 0) << "errno " << err << "; List gave " << child.status - 100;
  }
  // The parent has no filter: the same folder lists its one file, so the empty results above came
  // from the failure.
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(PosixFileSystem().List(".", entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "A.TXT");
}

// Sparse files around 4 GiB, where a 32-bit length or offset would wrap.
class LargeFileTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(LargeFileTest, LengthSeekAndAppendGoPastFourGiB) {
  const std::uint64_t length = GetParam();
  ScopedFolder folder;
  const std::string tail = "last line\r\n";
  WriteSparseFile(folder.PathOf("BIG"), "first line\r\n", length, tail);

  Status status = PosixFileSystem().Stat("BIG");
  EXPECT_EQ(status.error, 0);
  EXPECT_TRUE(status.isRegular);
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(PosixFileSystem().List(".", entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "BIG");
  EXPECT_TRUE(entries[0].isRegular);

  auto file = OpenOrFail("BIG", Access::ReadWrite);
  // OpenOrFail does not stop the test, so a null pointer has to be caught before it is used.
  ASSERT_NE(file, nullptr);
  FileLength known = file->Length();
  EXPECT_EQ(known.error, 0);
  EXPECT_EQ(known.bytes, length) << "the length the open found";
  // The tail is 11 bytes long. At 4 GiB + 1 it starts 10 bytes below the boundary and ends 1 byte
  // above it, so this read crosses it.
  ASSERT_EQ(file->Seek(length - tail.size()), 0);
  std::string read(tail.size(), '\0');
  ASSERT_EQ(file->Read(read.data(), read.size()).count, tail.size());
  EXPECT_EQ(read, tail);

  // A write makes the length come from the host again, after the bytes.
  ASSERT_EQ(file->Seek(length), 0);
  EXPECT_EQ(file->Write("more\r\n", 6).count, 6u);
  FileLength grown = file->Length();
  EXPECT_EQ(grown.error, 0);
  EXPECT_EQ(grown.bytes, length + 6);
  EXPECT_EQ(file->Close().error, 0);
  EXPECT_EQ(FileLengthOf(folder.PathOf("BIG")), length + 6);
  // Asks for 64 bytes where 17 remain, the tail's 11 and the 6 added, so a match also shows that
  // nothing follows them.
  EXPECT_EQ(ReadFileBytes(folder.PathOf("BIG"), length - tail.size(), 64), tail + "more\r\n");
}

// Test names allow no minus sign, so the side of the boundary is spelled out: one byte less gives
// FourGiBLess1. Comparing first keeps the unsigned subtraction from wrapping.
std::string LengthLabel(const ::testing::TestParamInfo<std::uint64_t>& info) {
  if (info.param < kFourGiB) return "FourGiBLess" + std::to_string(kFourGiB - info.param);
  if (info.param == kFourGiB) return "FourGiB";
  return "FourGiBMore" + std::to_string(info.param - kFourGiB);
}

// Cut to 32 bits, the last three lengths would become 0, 1 and 512; the first is the largest that
// still fits.
INSTANTIATE_TEST_SUITE_P(AroundFourGiB, LargeFileTest,
                         ::testing::Values(kFourGiB - 1, kFourGiB, kFourGiB + 1,
                                           2 * kFourGiB + 512),
                         LengthLabel);

}  // namespace
}  // namespace host
