/*
 * Makes uniquely named folders under one shared parent and deletes each with its object. The
 * constructor has mkdtemp fill in a pattern and may move the whole process into the new folder;
 * the destructor moves it back, then deletes the tree. In between, the file helpers join names
 * onto the stored path.
 */
#include "support/scoped_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

#ifndef QUILMAR_TEST_TMP_FOLDER
#define QUILMAR_TEST_TMP_FOLDER "/tmp/qmtests"
#endif

std::string TemporaryTemplate(std::string_view kind) {
  const std::string folder = QUILMAR_TEST_TMP_FOLDER;
  // Others (the user nobody of the dropped-privilege tests) search it.
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    // EEXIST is no failure: an earlier call or another process may have made the parent.
    throw std::runtime_error("cannot make " + folder);
  }
  return folder + "/" + std::string(kind) + "XXXXXX";
}

ScopedFolder::ScopedFolder(bool enter) {
  // mkdtemp replaces the X in place, so it needs a writable buffer, which then holds the real
  // path.
  std::string pattern = TemporaryTemplate("");
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // mkdtemp creates the folder with mode 0700, and chmod is not cut down by the umask.
  chmod(path_.c_str(), 0777);
  if (enter) {
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
  }
}

ScopedFolder::~ScopedFolder() {
  std::error_code ignored;
  // The error_code overloads keep a failed step from throwing out of the destructor.
  if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedFolder::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScopedFolder::WriteFile(std::string_view name, std::string_view bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + std::string(name));
}

std::string ScopedFolder::ReadFile(std::string_view name) const {
  return ReadWholeFile(PathOf(name));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ScopedFolder::Exists(std::string_view name) const {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link exists too.
  return lstat(PathOf(name).c_str(), &info) == 0;
}

}  // namespace testing_support
