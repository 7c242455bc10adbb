/*
 * Writes and reads small pieces of files whose length may pass 4 GiB. WriteSparseFile puts the
 * head at 0, extends the file, then writes the tail against its end; WriteAt carries both writes,
 * and failed calls become exceptions through Fail. Reads and writes name their offset in each
 * call, so no file position is shared between steps.
 */
#include "support/sparse_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

[[noreturn]] void Fail(const std::string& step, const std::string& path) {
  throw std::runtime_error(step + " " + path + ": " + std::strerror(errno));
}

void WriteAt(int fd, std::string_view bytes, std::uint64_t offset, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t put = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    // A signal may interrupt the call before anything is written; the same bytes are then tried
    // again.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("pwrite", path);
    bytes.remove_prefix(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
}

}  // namespace

void WriteSparseFile(const std::string& path, std::string_view head, std::uint64_t length,
                     std::string_view tail) {
  // This also keeps length - tail.size() from wrapping below zero and the tail from overlapping
  // the head.
  if (length < head.size() + tail.size()) throw std::invalid_argument("sparse file too short");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail("open", path);
  WriteAt(fd, head, 0, path);
  // Growing a file this way makes the new range read as zeros without writing it.
  if (ftruncate(fd, static_cast<off_t>(length)) != 0) Fail("ftruncate", path);
  WriteAt(fd, tail, length - tail.size(), path);
  if (close(fd) != 0) Fail("close", path);
}

std::uint64_t FileLengthOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) Fail("stat", path);
  return static_cast<std::uint64_t>(info.st_size);
}

std::string ReadFileBytes(const std::string& path, std::uint64_t offset, std::size_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open", path);
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read = pread(fd, bytes.data() + got, size - got,
                               static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) Fail("pread", path);
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  close(fd);
  // Asked for 20 bytes with 8 left, the loop gets 8, then 0, and the 12 unused zeros are cut here.
  bytes.resize(got);
  return bytes;
}

}  // namespace testing_support
