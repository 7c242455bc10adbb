/*
 * Keeps a file tree in memory as a flat list of nodes, each under its full path; the tree exists
 * only in those paths. Public calls first turn their path into the absolute form, then search the
 * list for an exact match. Open, Create and List go through Stat, which supplies the errors for
 * missing or wrong parents. An open file shares the node's bytes and keeps its own position, so
 * writes show at once in Content and in other open files.
 */
#include "support/fake_file_system.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testing_support {

struct FakeFileSystem::Node {
  std::string path;  // absolute and normalised
  bool directory = false;
  // Shared with the open files, so bytes outlive a Remove of their node for as long as a file
  // holds them.
  std::shared_ptr<std::string> bytes = std::make_shared<std::string>();
  std::uint64_t inode = 0;
};

namespace {

// Takes "/a/b" to "/a" and "/a" to "/"; the root is its own parent, which callers that walk or
// list must allow for.
std::string ParentOf(const std::string& absolute) {
  std::size_t slash = absolute.find_last_of('/');
  return slash == 0 ? "/" : absolute.substr(0, slash);
}

std::string LastPartOf(const std::string& absolute) {
  return absolute.substr(absolute.find_last_of('/') + 1);
}

// An open file over the bytes of a node; the bytes stay with the node.
class MemoryFile final : public host::File {
 public:
  MemoryFile(std::shared_ptr<std::string> bytes, host::FileId id)
      : bytes_(std::move(bytes)), id_(id) {}

  host::Transfer Read(char* buffer, std::size_t size) override {
    if (position_ >= bytes_->size()) return {0, 0};
    std::size_t count = std::min(size, bytes_->size() - position_);
    std::memcpy(buffer, bytes_->data() + position_, count);
    position_ += count;
    return {count, 0};
  }
  host::Transfer ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset >= bytes_->size()) return {0, 0};
    // The file is in memory, so offset fits a size_t once it is below its size.
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t count = std::min(size, bytes_->size() - at);
    std::memcpy(buffer, bytes_->data() + at, count);
    return {count, 0};
  }
  host::Transfer Write(const char* data, std::size_t size) override {
    // After a Seek past the end, the gap is filled with zero bytes before the data goes in.
    if (bytes_->size() < position_) bytes_->resize(position_);
    // Overwrites what lies under the data and grows the file by the rest: 5 bytes at position 4 of
    // a 6-byte file replace 2 and leave 9.
    bytes_->replace(position_, std::min(size, bytes_->size() - position_), data, size);
    position_ += size;
    return {size, 0};
  }
  // Takes what ends at the last multiple of kAheadStep of the position
  // within the pieces, so that a pool's writes ahead of the rest of a block
  // meet takes of every size in tests with tiny chunks.
  host::Transfer WriteAhead(std::span<const Piece> pieces) override {
    std::size_t size = 0;
    for (const Piece& piece : pieces) size += piece.size;
    // At position 3 with pieces of 4 and 6 bytes, the end would be 13, so past is 3 and 7 bytes
    // are taken: all of the first piece and 3 of the second, which leaves the position at 10.
    const std::size_t past = (position_ + size) % kAheadStep;
    // No multiple of the step lies within the pieces, as with 2 bytes at position 1, so nothing is
    // taken.
    if (past >= size) return {};
    std::size_t take = size - past;
    for (const Piece& piece : pieces) {
      const std::size_t part = std::min(piece.size, take);
      Write(piece.data, part);
      take -= part;
    }
    return {size - past, 0};
  }
  int Truncate() override {
    // The length becomes the position, which cuts a longer file and extends a shorter one with
    // zero bytes.
    bytes_->resize(position_);
    return 0;
  }
  host::FileLength Length() override { return {bytes_->size()}; }
  int Seek(std::uint64_t offset) override {
    position_ = static_cast<std::size_t>(offset);
    return 0;
  }
  host::Transfer Close() override { return {0, 0}; }
  void Abandon() override {}
  bool IsCharacterDevice() const override { return false; }
  int SetRawTransfer() override { return 0; }
  host::FileId Id() const override { return id_; }

 private:
  static constexpr std::size_t kAheadStep = 5;

  std::shared_ptr<std::string> bytes_;
  host::FileId id_;
  std::size_t position_ = 0;
};

}  // namespace

FakeFileSystem::FakeFileSystem() { Add("/", true); }

FakeFileSystem::~FakeFileSystem() = default;

// Resolves the path by its text alone, without a look at the nodes: "../c" from "/a/b" becomes
// "/a/c". Empty parts and "." drop out, and ".." at the root stays there.
std::string FakeFileSystem::Absolute(const std::string& path) const {
  std::string full = !path.empty() && path[0] == '/' ? path : workingDirectory_ + "/" + path;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= full.size()) {
    std::size_t end = full.find('/', at);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string absolute;
  for (const std::string& part : parts) absolute += "/" + part;
  return absolute.empty() ? "/" : absolute;
}

FakeFileSystem::Node* FakeFileSystem::Find(const std::string& absolute) const {
  for (const auto& node : nodes_) {
    if (node->path == absolute) return node.get();
  }
  return nullptr;
}

FakeFileSystem::Node* FakeFileSystem::Add(const std::string& absolute, bool directory) {
  // An entry already there is returned as it is, with its kind, bytes and inode, so AddFile on an
  // existing file replaces only the content.
  if (Node* existing = Find(absolute)) return existing;
  // Missing parents are made first, up to the root, and so come before their children in the list.
  if (absolute != "/") Add(ParentOf(absolute), true);
  auto node = std::make_unique<Node>();
  node->path = absolute;
  node->directory = directory;
  node->inode = nextInode_++;
  nodes_.push_back(std::move(node));
  // The list holds pointers to nodes, so this address stays valid when the list grows.
  return nodes_.back().get();
}

void FakeFileSystem::AddDirectory(const std::string& path) { Add(Absolute(path), true); }

void FakeFileSystem::AddFile(const std::string& path, const std::string& bytes) {
  *Add(Absolute(path), false)->bytes = bytes;
}

void FakeFileSystem::SetWorkingDirectory(const std::string& path) {
  workingDirectory_ = path;
  workingDirectoryError_ = 0;
}

void FakeFileSystem::FailWorkingDirectory(int err) { workingDirectoryError_ = err; }

void FakeFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string source = Absolute(from);
  const std::string target = Absolute(to);
  for (const auto& node : nodes_) {
    if (node->path == source) {
      node->path = target;
    } else if (node->path.size() > source.size() && node->path.starts_with(source + "/")) {
      node->path = target + node->path.substr(source.size());
    }
  }
}

bool FakeFileSystem::Exists(const std::string& path) const {
  return Find(Absolute(path)) != nullptr;
}

std::string FakeFileSystem::Content(const std::string& path) const {
  Node* node = Find(Absolute(path));
  return node != nullptr ? *node->bytes : std::string();
}

int FakeFileSystem::Open(const std::string& path, host::Access access,
                         std::unique_ptr<host::File>& file) {
  (void)access;
  host::Status status = Stat(path);
  if (status.error != 0) return status.error;
  Node* node = Find(Absolute(path));
  if (node->directory) return EISDIR;
  file = std::make_unique<MemoryFile>(node->bytes, status.id);
  return 0;
}

int FakeFileSystem::Create(const std::string& path) {
  std::string absolute = Absolute(path);
  // An existing entry counts as success and keeps its bytes.
  if (Find(absolute) != nullptr) return 0;
  host::Status parent = Stat(ParentOf(absolute));
  if (parent.error != 0) return parent.error;
  if (!parent.isDirectory) return ENOTDIR;
  Add(absolute, false);
  return 0;
}

int FakeFileSystem::Remove(const std::string& path) {
  std::string absolute = Absolute(path);
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if ((*it)->path != absolute) continue;
    if ((*it)->directory) return EISDIR;
    // Only the node goes; its inode number is not given out again, since the counter only rises.
    nodes_.erase(it);
    return 0;
  }
  return ENOENT;
}

host::Status FakeFileSystem::Stat(const std::string& path) {
  // Counts the calls from Open, Create and List too, not just those a test makes itself.
  ++statCount;
  host::Status status;
  std::string absolute = Absolute(path);
  // Every directory on the way must be one.
  for (std::string up = absolute; up != "/";) {
    up = ParentOf(up);
    Node* above = Find(up);
    if (above == nullptr) {
      status.error = ENOENT;
      return status;
    }
    if (!above->directory) {
      status.error = ENOTDIR;
      return status;
    }
  }
  Node* node = Find(absolute);
  if (node == nullptr) {
    status.error = ENOENT;
    return status;
  }
  status.isDirectory = node->directory;
  status.isRegular = !node->directory;
  // The device number is the same for all nodes; the inode alone tells them apart.
  status.id = host::FileId{1, static_cast<ino_t>(node->inode)};
  return status;
}

int FakeFileSystem::List(const std::string& directory, std::vector<host::DirectoryEntry>& entries) {
  ++listCount;
  entries.clear();
  // A failing listing is still counted, but it returns before Stat and leaves the entries empty.
  if (listingError_ != 0) return listingError_;
  host::Status status = Stat(directory);
  if (status.error != 0) return status.error;
  if (!status.isDirectory) return ENOTDIR;
  std::string absolute = Absolute(directory);
  for (const auto& node : nodes_) {
    // The root is skipped because, as its own parent, it would appear in its own listing.
    // Comparing parents keeps deeper entries out.
    if (node->path == "/" || ParentOf(node->path) != absolute) continue;
    entries.push_back({LastPartOf(node->path), !node->directory});
  }
  return 0;
}

int FakeFileSystem::CurrentDirectory(std::string& path) {
  if (workingDirectoryError_ != 0) return workingDirectoryError_;
  path = workingDirectory_;
  return 0;
}

}  // namespace testing_support
