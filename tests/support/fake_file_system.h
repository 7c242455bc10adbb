#ifndef QUILMAR_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define QUILMAR_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

// An in-memory host file system for tests: a tree of directories and files
// with a settable working directory. Directories list their entries in the
// order they were added, which stands for the host's listing order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace testing_support {

class FakeFileSystem final : public host::FileSystem {
 public:
  // Holds the root "/" alone; the working directory is "/".
  FakeFileSystem();
  FakeFileSystem(const FakeFileSystem&) = delete;
  FakeFileSystem& operator=(const FakeFileSystem&) = delete;
  ~FakeFileSystem() override;

  // Adds a directory, or a file holding `bytes`, with any missing parents.
  // Relative paths are taken from the working directory.
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, const std::string& bytes = {});

  // The working directory that CurrentDirectory reports (an absolute path,
  // also one that does not exist). With `err` set, CurrentDirectory fails.
  void SetWorkingDirectory(const std::string& path);
  void FailWorkingDirectory(int err);
  // With `err` set, every List fails with it (a directory read that breaks
  // off part-way).
  void FailListings(int err) { listingError_ = err; }

  // Moves the entry `from`, with everything below it, to `to` (whose parent
  // must exist): as a rename does, the entries keep their file ids.
  void Rename(const std::string& from, const std::string& to);

  bool Exists(const std::string& path) const;
  std::string Content(const std::string& path) const;

  // host::FileSystem
  int Open(const std::string& path, host::Access access,
           std::unique_ptr<host::File>& file) override;
  int Create(const std::string& path) override;
  int Remove(const std::string& path) override;
  host::Status Stat(const std::string& path) override;
  int List(const std::string& directory, std::vector<host::DirectoryEntry>& entries) override;
  int CurrentDirectory(std::string& path) override;

  // How often each operation was asked for.
  int listCount = 0;
  int statCount = 0;

 private:
  struct Node;
  // The absolute, normalised form of `path`.
  std::string Absolute(const std::string& path) const;
  Node* Find(const std::string& absolute) const;
  Node* Add(const std::string& absolute, bool directory);

  std::vector<std::unique_ptr<Node>> nodes_;  // in the order they were added
  std::string workingDirectory_ = "/";
  int workingDirectoryError_ = 0;
  int listingError_ = 0;
  std::uint64_t nextInode_ = 1;
};

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
