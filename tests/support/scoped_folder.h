#ifndef QUILMAR_TESTS_SUPPORT_SCOPED_FOLDER_H_
#define QUILMAR_TESTS_SUPPORT_SCOPED_FOLDER_H_

// A fresh temporary folder that a test works in, removed afterwards.

#include <string>
#include <string_view>

namespace testing_support {

class ScopedFolder {
 public:
  // Creates the folder (mode 0777, so that a child without privileges can use
  // it) and, with `enter`, makes it the working directory until destruction.
  explicit ScopedFolder(bool enter = true);
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  ~ScopedFolder();

  const std::string& path() const { return path_; }
  // `name` relative to the folder.
  std::string PathOf(std::string_view name) const;

  void WriteFile(std::string_view name, std::string_view bytes) const;
  std::string ReadFile(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
  std::string previous_;  // the working directory to go back to; empty when not entered
};

// A template for mkdtemp or mkstemp: `kind` and the six X to be replaced, in
// the folder of /tmp that holds every temporary folder and file of this
// build's tests (made here when missing). The last test of a ctest run
// removes that folder, and fails when anything was left in it. Its name and
// those of the folders in it are of 8 bytes at most, so that the program
// sees a working directory there under the names the host spells.
std::string TemporaryTemplate(std::string_view kind);

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_SCOPED_FOLDER_H_
