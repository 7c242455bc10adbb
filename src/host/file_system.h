#ifndef QUILMAR_HOST_FILE_SYSTEM_H_
#define QUILMAR_HOST_FILE_SYSTEM_H_

// The host's files as the channels see them: an interface, so that tests can
// count or fake what is asked of the host. Every failure comes back as an
// errno value; nothing here knows error numbers of the run.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace host {

enum class Access { Read, Write, ReadWrite };

// The identity of a file on the host, for telling two names of one file apart.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The outcome of a transfer: `count` bytes moved; `error` is 0 or an errno.
// `shortWrite` says that the file took fewer bytes than it was given (a full
// medium, a quota, the file-size limit), which is no errno of its own.
struct Transfer {
  std::size_t count = 0;
  int error = 0;
  bool shortWrite = false;
};

// The outcome of a length query: `bytes`, or `error` and `shortWrite` as for
// a Transfer (the bytes still waiting are written out first). 64 bits on
// every host, so that no file is too long for it.
struct FileLength {
  std::uint64_t bytes = 0;
  int error = 0;
  bool shortWrite = false;
};

// What the host says about a name, without opening it.
struct Status {
  int error = 0;  // 0, or the errno of the failed look-up
  bool isDirectory = false;
  bool isRegular = false;
  FileId id;
  // The last change of the entry itself (for a folder: of its entries), in
  // nanoseconds of the host's calendar clock; 0 when the host keeps none.
  std::int64_t changeTime = 0;
  // The size the host gives the entry: for a folder, a measure of how many
  // entries it holds (how it grows with them depends on the file system).
  std::uint64_t size = 0;
};

// What a writer's claim on a file found (File::ClaimForWriting).
enum class WriteClaim {
  Held,      // the claim is this file's until its close (also on a host
             // that keeps no claims)
  Gone,      // the file had lost its name before the claim: it is to be made anew
  Removing,  // another process is removing the empty file right now
  Busy,      // another process writes the file
};

// An open file. Reads are served from a large read-ahead block and writes wait
// in a large write-behind block, so that the channels' 512-byte requests cost
// one system call per block. A write that cannot have the memory it needs
// throws std::bad_alloc before it takes any byte, so that its caller can keep
// the bytes. Not copyable; closing twice is harmless.
class File {
 public:
  virtual ~File() = default;

  // Reads up to `size` bytes; count 0 with error 0 is the end of the file.
  virtual Transfer Read(char* buffer, std::size_t size) = 0;
  // Reads up to `size` bytes from `offset` on, past the read-ahead block and
  // without moving the position: for any thread, several at once.
  virtual Transfer ReadAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
  // Writes `size` bytes; a full medium shows as `shortWrite`, at this call or
  // at a later one, once the write-behind block reaches the file.
  virtual Transfer Write(const char* data, std::size_t size) = 0;
  // One run of bytes of a gathered write.
  struct Piece {
    const char* data = nullptr;
    std::size_t size = 0;
  };
  // The most pieces one gathered write takes.
  static constexpr std::size_t kMostPieces = 16;

  // Writes `headSize` bytes of `head` and then `size` bytes of `data`, as one
  // Write of the two joined would; a large one goes to the file at once.
  virtual Transfer WriteJoined(const char* head, std::size_t headSize, const char* data,
                               std::size_t size) {
    const Piece pieces[2] = {{head, headSize}, {data, size}};
    return File::WritePieces(pieces, false);
  }

  // Writes the pieces in order, as one Write of them joined would; with
  // `restOfAhead`, as the rest of a large write that WriteAhead began, which
  // goes to the file at once however few bytes are left of it. REQUIRES: at
  // most kMostPieces pieces.
  virtual Transfer WritePieces(std::span<const Piece> pieces, bool restOfAhead) {
    (void)restOfAhead;
    Transfer done;
    for (const Piece& piece : pieces) {
      const Transfer put = Write(piece.data, piece.size);
      done.count += put.count;
      if (put.error != 0 || put.shortWrite) {
        done.error = put.error;
        done.shortWrite = put.shortWrite;
        break;
      }
    }
    return done;
  }
  // The first requests of a large write whose end the caller does not know
  // yet: writes of the pieces (which come after whatever the file holds
  // back) what one Write of them and of any bytes after them would write in
  // requests that end inside them, and `count` says how many of the pieces'
  // bytes went (0 when none did: the caller hands them again with more).
  // The caller then ends that write with WritePieces(rest, true). A file
  // that cuts no requests takes nothing ahead. REQUIRES: at most
  // kMostPieces pieces.
  virtual Transfer WriteAhead(std::span<const Piece> /*pieces*/) { return {}; }
  // Writes out the bytes waiting in the write-behind block, so that a full
  // medium shows now (as `shortWrite`) rather than at a later call.
  virtual Transfer Flush() { return {}; }
  // Cuts the file at the current position. Returns 0 or an errno.
  virtual int Truncate() = 0;
  // The file's length in bytes, the bytes still waiting written out first.
  // The position is unchanged.
  virtual FileLength Length() = 0;
  // Moves the position to `offset` from the start. Returns 0 or an errno.
  virtual int Seek(std::uint64_t offset) = 0;
  // Writes out what is waiting and closes, also when that write fails. A short
  // final write shows as `shortWrite`, an outright failure as its errno.
  virtual Transfer Close() = 0;
  // Closes without writing out what is waiting: the bytes are dropped.
  virtual void Abandon() = 0;
  virtual bool IsCharacterDevice() const = 0;
  // Switches a character device to untranslated transfer. Returns 0 or an errno.
  virtual int SetRawTransfer() = 0;
  virtual FileId Id() const = 0;

  // Claims that every process opening the file sees, held by this open
  // until its close, so that runs of the program never remove or cut a
  // file that another run writes: a writer claims its file from its open
  // to its close, and the removal of an empty file claims it alone for the
  // moment the removal takes. Only ordinary files take claims; other files,
  // and a host that keeps none, answer as though the claim were had.
  //
  // The writer's claim: many opens can hold none at once. Gone is checked
  // only once the claim is had, so a file that was removed between its open
  // and its claim never is written.
  virtual WriteClaim ClaimForWriting() { return WriteClaim::Held; }
  // The claim of a removal: false while a writer or another removal holds a
  // claim on the file. Needs the file opened for writing; opened otherwise
  // it answers true, as the file's removal then is refused by its own rules.
  virtual bool ClaimForRemoval() { return true; }
};

// One entry of a directory listing.
struct DirectoryEntry {
  std::string name;
  bool isRegular = false;  // an ordinary file (links followed)
};

// A change to the entries of a watched folder.
struct FolderChange {
  std::string folder;  // the folder as it was given to FolderWatcher::Watch
  std::string name;    // the entry; empty when the folder itself went or moved
  bool added = false;  // made or moved in; otherwise removed or moved out
  bool isDirectory = false;
};

// Follows what any process, this one included, does to the entries of some
// folders. The host notes a change as it is made, so a change that was made
// before a call to Take is in what that call returns.
class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  // Starts following `folder`. False when the host cannot follow it.
  virtual bool Watch(const std::string& folder) = 0;
  // Adds the changes since the last call to `changes`, in the order they
  // were made. False when the host has lost some of them: nothing that was
  // learnt of the followed folders before holds any longer.
  virtual bool Take(std::vector<FolderChange>& changes) = 0;
};

// The host's file system, reached only through this interface so that tests
// can count or fake what the channels ask of it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file with `access`; never creates one.
  virtual int Open(const std::string& path, Access access, std::unique_ptr<File>& file) = 0;
  // Creates a new empty file (and closes it again). Returns 0 or an errno.
  virtual int Create(const std::string& path) = 0;
  // Removes a name from its directory. Returns 0 or an errno.
  virtual int Remove(const std::string& path) = 0;
  virtual Status Stat(const std::string& path) = 0;
  // Whether the caller may write the file `path` (its own permission, as
  // the host decides it); a host without permissions lets it.
  virtual bool MayWrite(const std::string& /*path*/) { return true; }
  // The entries of a directory, "." and ".." left out, in the host's order.
  // Returns 0 or an errno; a listing that fails part-way is a failure, not
  // the end of the directory.
  virtual int List(const std::string& directory, std::vector<DirectoryEntry>& entries) = 0;
  // The working directory, as the host spells it. Returns 0 or an errno.
  virtual int CurrentDirectory(std::string& path) = 0;
  // A watcher of folders' entries; none when the host has no such notices.
  virtual std::unique_ptr<FolderWatcher> NewFolderWatcher() { return nullptr; }
};

}  // namespace host

#endif  // QUILMAR_HOST_FILE_SYSTEM_H_
