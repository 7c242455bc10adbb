#ifndef QUILMAR_TESTS_SUPPORT_WRAPPING_FILE_SYSTEM_H_
#define QUILMAR_TESTS_SUPPORT_WRAPPING_FILE_SYSTEM_H_

// The real file system with each opened file wrapped, for tests that watch or
// change what the channels ask of an open file.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/file_system.h"
#include "host/posix_file_system.h"

namespace testing_support {

// A host::File that passes every call on to the file it wraps; a test
// overrides what it watches.
class ForwardingFile : public host::File {
 public:
  explicit ForwardingFile(std::unique_ptr<host::File> real) : real_(std::move(real)) {}

  host::Transfer Read(char* buffer, std::size_t size) override { return real_->Read(buffer, size); }
  host::Transfer ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    return real_->ReadAt(offset, buffer, size);
  }
  host::Transfer Write(const char* data, std::size_t size) override {
    return real_->Write(data, size);
  }
  host::Transfer WriteJoined(const char* head, std::size_t headSize, const char* data,
                             std::size_t size) override {
    return real_->WriteJoined(head, headSize, data, size);
  }
  host::Transfer WritePieces(std::span<const Piece> pieces, bool restOfAhead) override {
    return real_->WritePieces(pieces, restOfAhead);
  }
  host::Transfer WriteAhead(std::span<const Piece> pieces) override {
    return real_->WriteAhead(pieces);
  }
  host::Transfer Flush() override { return real_->Flush(); }
  int Truncate() override { return real_->Truncate(); }
  host::FileLength Length() override { return real_->Length(); }
  int Seek(std::uint64_t offset) override { return real_->Seek(offset); }
  host::Transfer Close() override { return real_->Close(); }
  void Abandon() override { real_->Abandon(); }
  bool IsCharacterDevice() const override { return real_->IsCharacterDevice(); }
  int SetRawTransfer() override { return real_->SetRawTransfer(); }
  host::FileId Id() const override { return real_->Id(); }
  host::WriteClaim ClaimForWriting() override { return real_->ClaimForWriting(); }
  bool ClaimForRemoval() override { return real_->ClaimForRemoval(); }

 private:
  std::unique_ptr<host::File> real_;
};

// The real file system; every file it opens goes through Wrap first. It hands
// out no folder watcher, so a ListingCache over it follows folders by their
// change times alone.
class WrappingFileSystem : public host::FileSystem {
 public:
  int Open(const std::string& path, host::Access access,
           std::unique_ptr<host::File>& file) override {
    std::unique_ptr<host::File> real;
    int err = host::PosixFileSystem().Open(path, access, real);
    if (err == 0) file = Wrap(std::move(real));
    return err;
  }
  int Create(const std::string& path) override { return host::PosixFileSystem().Create(path); }
  int Remove(const std::string& path) override { return host::PosixFileSystem().Remove(path); }
  host::Status Stat(const std::string& path) override { return host::PosixFileSystem().Stat(path); }
  bool MayWrite(const std::string& path) override {
    return host::PosixFileSystem().MayWrite(path);
  }
  int List(const std::string& directory, std::vector<host::DirectoryEntry>& entries) override {
    return host::PosixFileSystem().List(directory, entries);
  }
  int CurrentDirectory(std::string& path) override {
    return host::PosixFileSystem().CurrentDirectory(path);
  }

 protected:
  // The file the channels get in place of `real`: `real` itself unless a
  // test watches or changes it.
  virtual std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) { return real; }
};

// The real file system, recording the size of every read and write request
// that the channels make of an open file.
class CountingFileSystem final : public WrappingFileSystem {
 public:
  struct Log {
    std::vector<std::size_t> reads;   // bytes returned per read request
    std::vector<std::size_t> writes;  // bytes handed over per write request
    int truncates = 0;                // cuts asked for
    bool refuseTruncate = false;      // every cut fails with EIO
  };

  Log log;

 private:
  class CountingFile final : public ForwardingFile {
   public:
    CountingFile(std::unique_ptr<host::File> real, Log& log)
        : ForwardingFile(std::move(real)), log_(log) {}
    host::Transfer Read(char* buffer, std::size_t size) override {
      host::Transfer got = ForwardingFile::Read(buffer, size);
      log_.reads.push_back(got.count);
      return got;
    }
    host::Transfer Write(const char* data, std::size_t size) override {
      log_.writes.push_back(size);
      return ForwardingFile::Write(data, size);
    }
    host::Transfer WriteJoined(const char* head, std::size_t headSize, const char* data,
                               std::size_t size) override {
      log_.writes.push_back(headSize + size);
      return ForwardingFile::WriteJoined(head, headSize, data, size);
    }
    host::Transfer WritePieces(std::span<const Piece> pieces, bool restOfAhead) override {
      std::size_t size = 0;
      for (const Piece& piece : pieces) size += piece.size;
      log_.writes.push_back(size);
      return ForwardingFile::WritePieces(pieces, restOfAhead);
    }
    // What went ahead counts as a request of its own; nothing is no request.
    host::Transfer WriteAhead(std::span<const Piece> pieces) override {
      const host::Transfer put = ForwardingFile::WriteAhead(pieces);
      if (put.count > 0 || put.error != 0 || put.shortWrite) log_.writes.push_back(put.count);
      return put;
    }
    int Truncate() override {
      ++log_.truncates;
      return log_.refuseTruncate ? EIO : ForwardingFile::Truncate();
    }

   private:
    Log& log_;
  };

  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) override {
    return std::make_unique<CountingFile>(std::move(real), log);
  }
};

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_WRAPPING_FILE_SYSTEM_H_
