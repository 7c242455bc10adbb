#include "host/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/signals.h"

namespace host {

// Lengths and offsets pass through off_t: a 32-bit one would cut them.
static_assert(sizeof(off_t) >= sizeof(std::uint64_t),
              "the host's file offsets must be 64 bits (the large-file interface)");

namespace {

// A full medium, a quota or the file-size limit: the host took fewer bytes
// than asked, which the channels report as a full disk.
bool IsNoRoom(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

class PosixFile final : public File {
 public:
  PosixFile(int fd, bool characterDevice, FileId id)
      : fd_(fd), characterDevice_(characterDevice), id_(id) {}
  ~PosixFile() override { Abandon(); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // A pipe, a FIFO, a socket or a device: a read or a write may have to
  // wait for the other side.
  void MayBlock() { mayBlock_ = true; }

  // The file's length as the open found it, good until this file changes it.
  void KnowLength(std::uint64_t length) {
    knownLength_ = length;
    lengthKnown_ = true;
  }

  Transfer Read(char* buffer, std::size_t size) override {
    if (characterDevice_) return ReadDirect(buffer, size);
    // A request of a block or more goes straight into the caller's buffer.
    if (readPosition_ == readFilled_ && size >= kHostBlockSize) return ReadDirect(buffer, size);
    if (readPosition_ == readFilled_) {
      if (readBlock_.empty()) readBlock_.resize(kHostBlockSize);
      Transfer got = ReadDirect(readBlock_.data(), readBlock_.size());
      if (got.error != 0 || got.count == 0) return got;
      readFilled_ = got.count;
      readPosition_ = 0;
    }
    std::size_t count = std::min(size, readFilled_ - readPosition_);
    std::memcpy(buffer, readBlock_.data() + readPosition_, count);
    readPosition_ += count;
    return {count, 0};
  }

  Transfer ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return {0, EINVAL};
    for (;;) {
      ssize_t got = pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (got >= 0) return {static_cast<std::size_t>(got), 0};
      if (errno != EINTR) return {0, errno};
    }
  }

  Transfer Write(const char* data, std::size_t size) override {
    lengthKnown_ = false;
    if (characterDevice_) return WriteDirect(data, size);
    if (size >= kHostBlockSize) return WriteJoined(nullptr, 0, data, size);
    ReserveFor(size);
    std::size_t done = 0;
    while (done < size) {
      std::size_t room = kHostBlockSize - writeBlock_.size();
      std::size_t take = std::min(room, size - done);
      writeBlock_.insert(writeBlock_.end(), data + done, data + done + take);
      done += take;
      if (writeBlock_.size() == kHostBlockSize) {
        Transfer out = WriteOut();
        if (out.error != 0 || out.shortWrite) return {0, out.error, out.shortWrite};
      }
    }
    return {size, 0};
  }

  // What waits in the write-behind block, then `head`, then `data`: small
  // writes join the block, large ones go to the file in one request.
  Transfer WriteJoined(const char* head, std::size_t headSize, const char* data,
                       std::size_t size) override {
    lengthKnown_ = false;
    if (characterDevice_ || writeBlock_.size() + headSize + size < kHostBlockSize) {
      // Both parts' room is had before the first is taken, so that a write
      // that cannot have it changes nothing.
      if (!characterDevice_) ReserveFor(headSize + size);
      return File::WriteJoined(head, headSize, data, size);
    }
    const Piece pieces[2] = {{head, headSize}, {data, size}};
    return WriteWithBlock(pieces, headSize + size);
  }

  Transfer WritePieces(std::span<const Piece> pieces, bool restOfAhead) override {
    lengthKnown_ = false;
    const std::size_t size = SizeOf(pieces);
    if (characterDevice_ || (!restOfAhead && writeBlock_.size() + size < kHostBlockSize)) {
      if (!characterDevice_) ReserveFor(size);
      return File::WritePieces(pieces, false);
    }
    return WriteWithBlock(pieces, size);
  }

  // Takes what ends at the last multiple of kWriteRequestSize within the
  // write-behind block and the pieces, once those make a large write: a
  // Write of them and of more bytes would be a large one too, and its
  // requests up to there the same. Other files take nothing ahead.
  Transfer WriteAhead(std::span<const Piece> pieces) override {
    if (characterDevice_ || mayBlock_ || pieces.size() > kMostPieces) return {};
    const std::size_t waiting = writeBlock_.size();
    const std::size_t size = SizeOf(pieces);
    if (waiting + size < kHostBlockSize) return {};
    const std::uint64_t end = position_ + waiting + size;
    const std::uint64_t last = end - end % kWriteRequestSize;
    if (last <= position_ + waiting) return {};
    lengthKnown_ = false;
    return WriteWithBlock(pieces, static_cast<std::size_t>(last - position_ - waiting));
  }

  Transfer Flush() override { return WriteOut(); }

  int Truncate() override {
    lengthKnown_ = false;
    Transfer out = WriteOut();
    if (out.error != 0) return out.error;
    if (out.shortWrite) return ENOSPC;
    off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return errno;
    at -= static_cast<off_t>(readFilled_ - readPosition_);
    if (ftruncate(fd_, at) != 0) return errno;
    return 0;
  }

  FileLength Length() override {
    if (characterDevice_) return {};
    if (lengthKnown_) return {knownLength_};
    Transfer out = WriteOut();
    if (out.error != 0 || out.shortWrite) return {0, out.error, out.shortWrite};
    struct stat info;
    if (fstat(fd_, &info) != 0) return {0, errno};
    return {static_cast<std::uint64_t>(info.st_size)};
  }

  int Seek(std::uint64_t offset) override {
    Transfer out = WriteOut();
    if (out.error != 0) return out.error;
    if (out.shortWrite) return ENOSPC;
    readPosition_ = readFilled_ = 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EINVAL;
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
    position_ = offset;
    return 0;
  }

  Transfer Close() override {
    if (fd_ < 0) return {0, 0};
    Transfer out = WriteOut();
    int fd = fd_;
    fd_ = -1;
    RestoreDeviceMode(fd);
    if (close(fd) != 0 && out.error == 0 && !out.shortWrite) out.error = errno;
    return out;
  }

  void Abandon() override {
    if (fd_ < 0) return;
    writeBlock_.clear();
    RestoreDeviceMode(fd_);
    close(fd_);  // Nothing is waiting to be written, so nothing can be lost here.
    fd_ = -1;
  }

  bool IsCharacterDevice() const override { return characterDevice_; }

  int SetRawTransfer() override {
    if (!isatty(fd_)) return 0;  // Other character devices pass bytes untranslated.
    struct termios mode;
    if (tcgetattr(fd_, &mode) != 0) return errno;
    savedMode_ = mode;
    haveSavedMode_ = true;
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (tcsetattr(fd_, TCSADRAIN, &mode) != 0) return errno;
    return 0;
  }

  FileId Id() const override { return id_; }

  // Open-file-description locks: a writer holds a write lock on the byte
  // kWriterByte, a removal one on the bytes from 0 to kWriterByte, so that
  // each excludes the other and itself, and a writer that meets a lock tells
  // which one it met by where that lock starts. Such locks belong to the
  // open, not the process: two opens in one process exclude each other too,
  // and the close lets them go.
  WriteClaim ClaimForWriting() override {
    if (characterDevice_ || mayBlock_) return WriteClaim::Held;
    struct flock lock = LockOf(kWriterByte, 1);
    if (fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
      if (errno != EAGAIN && errno != EACCES) return WriteClaim::Held;  // no such locks here
      struct flock held = LockOf(kWriterByte, 1);
      if (fcntl(fd_, F_OFD_GETLK, &held) != 0 || held.l_type == F_UNLCK) {
        return WriteClaim::Removing;  // let go meanwhile: the next try tells
      }
      return held.l_start < kWriterByte ? WriteClaim::Removing : WriteClaim::Busy;
    }
    struct stat info;
    if (fstat(fd_, &info) == 0 && info.st_nlink == 0) return WriteClaim::Gone;
    return WriteClaim::Held;
  }

  bool ClaimForRemoval() override {
    if (characterDevice_ || mayBlock_) return true;
    struct flock lock = LockOf(0, kWriterByte + 1);
    if (fcntl(fd_, F_OFD_SETLK, &lock) == 0) return true;
    return errno != EAGAIN && errno != EACCES;
  }

 private:
  static constexpr off_t kWriterByte = 1;

  static struct flock LockOf(off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    lock.l_pid = 0;  // as the open-file-description locks require
    return lock;
  }

  // A file that may block is read, and written, only after a wait in which
  // an ending signal can end the run (WaitUntilReady); a write then gives it
  // no more than a pipe takes at once.
  Transfer ReadDirect(char* buffer, std::size_t size) {
    for (;;) {
      if (mayBlock_ && !WaitUntilReady(fd_, POLLIN, -1)) return {0, errno != 0 ? errno : EIO};
      ssize_t got = read(fd_, buffer, size);
      if (got >= 0) {
        position_ += static_cast<std::size_t>(got);
        return {static_cast<std::size_t>(got), 0};
      }
      if (errno != EINTR) return {0, errno};
    }
  }

  Transfer WriteDirect(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      std::size_t piece = size - done;
      if (mayBlock_) {
        if (!WaitUntilReady(fd_, POLLOUT, -1)) return {done, errno != 0 ? errno : EIO};
        piece = std::min<std::size_t>(piece, PIPE_BUF);
      }
      ssize_t put = write(fd_, data + done, piece);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
        position_ += static_cast<std::size_t>(put);
      } else if (put == 0 || IsNoRoom(errno)) {
        return {done, 0, true};
      } else if (errno != EINTR) {
        return {done, errno};
      }
    }
    return {done, 0};
  }

  static std::size_t SizeOf(std::span<const Piece> pieces) {
    std::size_t size = 0;
    for (const Piece& piece : pieces) size += piece.size;
    return size;
  }

  // The write-behind block and then the first `size` bytes of `pieces`, to
  // the file at once; the count is of the pieces' bytes. The block is
  // emptied whatever the file took.
  Transfer WriteWithBlock(std::span<const Piece> pieces, std::size_t size) {
    struct iovec parts[kMostPieces + 1];
    int count = 0;
    parts[count++] = {writeBlock_.data(), writeBlock_.size()};
    for (const Piece& piece : pieces.first(std::min(pieces.size(), kMostPieces))) {
      if (size == 0) break;
      const std::size_t take = std::min(piece.size, size);
      parts[count++] = {const_cast<char*>(piece.data), take};
      size -= take;
    }
    const std::size_t waiting = writeBlock_.size();
    Transfer put = WriteGathered(parts, count);
    writeBlock_.clear();
    put.count = put.count > waiting ? put.count - waiting : 0;
    return put;
  }

  // Writes the parts in order, as many requests as the host needs, each
  // ending at the next multiple of kWriteRequestSize of the position or at
  // the parts' end.
  Transfer WriteGathered(struct iovec* parts, int count) {
    std::size_t done = 0;
    if (mayBlock_) {
      for (int part = 0; part < count; ++part) {
        Transfer put = WriteDirect(static_cast<const char*>(parts[part].iov_base),
                                   parts[part].iov_len);
        done += put.count;
        if (put.error != 0 || put.shortWrite) return {done, put.error, put.shortWrite};
      }
      return {done, 0};
    }
    int first = 0;
    while (first < count) {
      if (parts[first].iov_len == 0) {
        ++first;
        continue;
      }
      // The parts up to the request's end, the last of them cut there for
      // the request and given back its length after it.
      const std::size_t room =
          kWriteRequestSize - static_cast<std::size_t>(position_ % kWriteRequestSize);
      std::size_t inRequest = 0;
      int end = first;
      while (end < count && parts[end].iov_len <= room - inRequest) {
        inRequest += parts[end++].iov_len;
      }
      std::size_t cutFrom = 0;
      if (end < count && inRequest < room) {
        cutFrom = parts[end].iov_len;
        parts[end++].iov_len = room - inRequest;
      }
      ssize_t put = writev(fd_, parts + first, end - first);
      if (cutFrom != 0) parts[end - 1].iov_len = cutFrom;
      if (put > 0) {
        auto left = static_cast<std::size_t>(put);
        done += left;
        position_ += left;
        while (first < count && left >= parts[first].iov_len) left -= parts[first++].iov_len;
        if (first < count) {
          parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
          parts[first].iov_len -= left;
        }
      } else if (put == 0 || IsNoRoom(errno)) {
        return {done, 0, true};
      } else if (errno != EINTR) {
        return {done, errno};
      }
    }
    return {done, 0};
  }

  // Grows the write-behind block for `size` more bytes, or throws
  // std::bad_alloc with nothing changed. The block grows to its full size
  // only for a file that needs it: a small target never asks the allocator
  // for a whole block.
  void ReserveFor(std::size_t size) {
    const std::size_t needed = writeBlock_.size() + size;
    if (needed > writeBlock_.capacity() && writeBlock_.capacity() < kHostBlockSize) {
      const std::size_t grown = std::max({needed, 2 * writeBlock_.capacity(), std::size_t{4096}});
      writeBlock_.reserve(std::min(grown, kHostBlockSize));
    }
  }

  // Writes the write-behind block to the file; what the file did not take is dropped.
  Transfer WriteOut() {
    if (writeBlock_.empty()) return {0, 0};
    Transfer put = WriteDirect(writeBlock_.data(), writeBlock_.size());
    writeBlock_.clear();
    return put;
  }

  // Puts back the line settings SetRawTransfer changed on a terminal device.
  void RestoreDeviceMode(int fd) {
    if (!haveSavedMode_) return;
    tcsetattr(fd, TCSADRAIN, &savedMode_);  // Best effort: the device is being let go.
    haveSavedMode_ = false;
  }

  int fd_;
  bool characterDevice_;
  FileId id_;
  std::vector<char> readBlock_;
  std::size_t readFilled_ = 0;
  std::size_t readPosition_ = 0;
  std::vector<char> writeBlock_;
  struct termios savedMode_ {};
  bool haveSavedMode_ = false;
  bool mayBlock_ = false;
  std::uint64_t knownLength_ = 0;
  bool lengthKnown_ = false;  // knownLength_ holds: nothing was written since the open
  // Where the file's next read or write begins on the host: past the bytes
  // of the read-ahead block, in front of those of the write-behind block.
  std::uint64_t position_ = 0;
};

// Folder changes as the kernel notes them for one inotify descriptor.
class InotifyWatcher final : public FolderWatcher {
 public:
  explicit InotifyWatcher(int fd) : fd_(fd) {}
  // The watches go before the descriptor: the kernel then lets their marks
  // go in the background, where a descriptor closed with watches on it (or
  // left to the process's exit) waits for a grace period, milliseconds of
  // every run that had one.
  ~InotifyWatcher() override {
    for (const auto& watch : folders_) inotify_rm_watch(fd_, watch.first);
    close(fd_);
  }
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  bool Watch(const std::string& folder) override {
    constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    int watch = inotify_add_watch(fd_, folder.c_str(), kMask);
    // A name reports for the folder it leads to now: one it led to before
    // (its parent renamed or replaced since) reports under it no longer.
    for (auto it = folders_.begin(); it != folders_.end();) {
      std::vector<std::string>& names = it->second;
      if (it->first != watch) std::erase(names, folder);
      if (!names.empty() || it->first == watch) {
        ++it;
        continue;
      }
      inotify_rm_watch(fd_, it->first);
      it = folders_.erase(it);
    }
    if (watch < 0) return false;
    // Two names of one folder share its watch.
    std::vector<std::string>& names = folders_[watch];
    if (std::find(names.begin(), names.end(), folder) == names.end()) names.push_back(folder);
    return true;
  }

  bool Take(std::vector<FolderChange>& changes) override {
    bool complete = true;
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return complete;
      if (got <= 0) return false;
      std::size_t at = 0;
      while (at + sizeof(struct inotify_event) <= static_cast<std::size_t>(got)) {
        struct inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof event;
        at += sizeof event + event.len;
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          complete = false;
          continue;
        }
        auto found = folders_.find(event.wd);
        if (found == folders_.end()) continue;
        const bool itself = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
        for (const std::string& folder : found->second) {
          FolderChange change;
          change.folder = folder;
          if (!itself) {
            change.name.assign(name, strnlen(name, event.len));
            change.added = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
            change.isDirectory = (event.mask & IN_ISDIR) != 0;
          }
          changes.push_back(std::move(change));
        }
        // A folder that moved is followed no further: its reports would
        // come under the name it no longer has.
        if ((event.mask & IN_MOVE_SELF) != 0) inotify_rm_watch(fd_, event.wd);
        if ((event.mask & (IN_IGNORED | IN_MOVE_SELF)) != 0) folders_.erase(found);
      }
      // A read that left room for another whole event emptied the queue:
      // whatever comes later was noted after this call began.
      if (static_cast<std::size_t>(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <=
          sizeof buffer) {
        return complete;
      }
    }
  }

 private:
  int fd_;
  std::unordered_map<int, std::vector<std::string>> folders_;  // by watch
};

class RealFileSystem final : public FileSystem {
 public:
  int Open(const std::string& path, Access access, std::unique_ptr<File>& file) override {
    int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
    // O_NONBLOCK keeps a named pipe without a peer from hanging the open.
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat info;
    if (fstat(fd, &info) != 0) {
      int err = errno;
      close(fd);
      return err;
    }
    if (S_ISDIR(info.st_mode)) {
      close(fd);
      return EISDIR;
    }
    if (!S_ISREG(info.st_mode)) {
      // Regular files never block, so only other kinds need the flag taken off.
      int mode = fcntl(fd, F_GETFL);
      if (mode >= 0) fcntl(fd, F_SETFL, mode & ~O_NONBLOCK);
    }
    file = std::make_unique<PosixFile>(fd, S_ISCHR(info.st_mode), FileId{info.st_dev, info.st_ino});
    if (S_ISREG(info.st_mode)) {
      static_cast<PosixFile&>(*file).KnowLength(static_cast<std::uint64_t>(info.st_size));
    } else {
      static_cast<PosixFile&>(*file).MayBlock();
    }
    return 0;
  }

  int Create(const std::string& path) override {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno == EEXIST ? 0 : errno;
    close(fd);
    return 0;
  }

  int Remove(const std::string& path) override { return unlink(path.c_str()) == 0 ? 0 : errno; }

  Status Stat(const std::string& path) override {
    Status status;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      status.error = errno;
      return status;
    }
    status.isDirectory = S_ISDIR(info.st_mode);
    status.isRegular = S_ISREG(info.st_mode);
    status.id = FileId{info.st_dev, info.st_ino};
    status.changeTime = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 +
                        info.st_ctim.tv_nsec;
    status.size = static_cast<std::uint64_t>(info.st_size);
    return status;
  }

  // A read-only medium is no refusal of the user's own: the change itself
  // is then tried, and the medium's refusal comes back from it.
  bool MayWrite(const std::string& path) override {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == EROFS;
  }

  int List(const std::string& directory, std::vector<DirectoryEntry>& entries) override {
    entries.clear();
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return errno;
    for (;;) {
      // Null is the end only when errno stays 0; otherwise the listing
      // failed part-way (an entry the host cannot describe, a failing
      // medium), and what was read so far is no listing.
      errno = 0;
      struct dirent* entry = readdir(dir);
      if (entry == nullptr) {
        const int err = errno;
        closedir(dir);
        if (err != 0) entries.clear();
        return err;
      }
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool regular = entry->d_type == DT_REG;
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat info;
        std::string full = directory.empty() ? name : directory + "/" + name;
        regular = stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode);
      }
      entries.push_back({std::move(name), regular});
    }
  }

  std::unique_ptr<FolderWatcher> NewFolderWatcher() override {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<InotifyWatcher>(fd);
  }

  int CurrentDirectory(std::string& path) override {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return errno;
      buffer.resize(buffer.size() * 2);
    }
    path = buffer.data();
    return 0;
  }
};

}  // namespace

FileSystem& PosixFileSystem() {
  // Holds nothing: one object serves every caller, and goes with the process.
  static RealFileSystem fileSystem;
  return fileSystem;
}

}  // namespace host
