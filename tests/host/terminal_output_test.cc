#include "host/terminal_output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/scoped_folder.h"

namespace {

using testing_support::RunInChild;

// Puts `fd` on descriptor 1, writes `size` bytes there through the console's
// stream while a reader starts late on `readEnd` (so the writes meet a full
// pipe or socket), and checks that every byte came through in order and
// that the description other processes share kept its flags. Run in a child:
// it changes descriptor 1. Returns 0, or the number of the first check that
// failed.
int WriteThroughFullChannel(int fd, int readEnd, bool expectNonBlocking) {
  const int sharedFlags = fcntl(fd, F_GETFL);
  if (dup2(fd, 1) != 1) return 1;
  host::ConsoleStream stream = host::ConsoleStream::StandardOutput();
  if (stream.ordinaryFile()) return 2;
  if (((fcntl(1, F_GETFL) & O_NONBLOCK) != 0) != expectNonBlocking) return 3;
  if (stream.waitsBeforeWrite() == expectNonBlocking) return 7;
  if (fcntl(fd, F_GETFL) != sharedFlags) return 4;
  close(fd);

  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char block[4096];
    for (;;) {
      ssize_t n = read(readEnd, block, sizeof block);
      if (n <= 0) return;
      got.append(block, static_cast<std::size_t>(n));
    }
  });
  int written = stream.Write(bytes);
  close(1);
  reader.join();
  if (written != 0) return 5;
  return got == bytes ? 0 : 6;
}

TEST(ConsoleStreamTest, APipeGetsADescriptionOfItsOwnThatDoesNotBlock) {
  auto result = RunInChild([] {
    int ends[2];
    if (pipe(ends) != 0) return 10;
    return WriteThroughFullChannel(ends[1], ends[0], true);
  });
  EXPECT_EQ(result.status, 0);
}

// A socket cannot be opened again: each write waits for room first.
TEST(ConsoleStreamTest, ASocketIsWaitedForBeforeEachWrite) {
  auto result = RunInChild([] {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 10;
    shutdown(ends[0], SHUT_WR);
    return WriteThroughFullChannel(ends[1], ends[0], false);
  });
  EXPECT_EQ(result.status, 0);
}

TEST(ConsoleStreamTest, AnOrdinaryFileIsLeftAsItIs) {
  testing_support::ScopedFolder folder(false);
  const std::string path = folder.PathOf("out.txt");
  auto result = RunInChild([&] {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) != 1) return 10;
    host::ConsoleStream stream = host::ConsoleStream::StandardOutput();
    if (!stream.ordinaryFile()) return 1;
    if ((fcntl(1, F_GETFL) & O_NONBLOCK) != 0) return 2;
    return stream.Write("abc") == 0 && stream.Write("def") == 0 ? 0 : 3;
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folder.ReadFile("out.txt"), "abcdef");
}

// The null device takes every byte at once: no wait before a write, no
// description of its own, and it is no file.
TEST(ConsoleStreamTest, TheNullDeviceIsWrittenAtOnce) {
  auto result = RunInChild([] {
    int fd = open("/dev/null", O_WRONLY);
    if (fd < 0 || dup2(fd, 1) != 1) return 10;
    const int sharedFlags = fcntl(1, F_GETFL);
    host::ConsoleStream stream = host::ConsoleStream::StandardOutput();
    if (stream.ordinaryFile()) return 1;
    if (stream.waitsBeforeWrite()) return 2;
    if (fcntl(1, F_GETFL) != sharedFlags) return 3;
    if (host::ConsoleStream(fd).waitsBeforeWrite()) return 4;
    return stream.Write(std::string(100000, 'x')) == 0 ? 0 : 5;
  });
  EXPECT_EQ(result.status, 0);
}

}  // namespace
