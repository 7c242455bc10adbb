/*
 * Constructing a BenchFolder changes the working directory of the whole process, so relative names
 * passed to WriteWholeFile afterwards land in the new folder. Folders whose lifetimes overlap must
 * end in reverse order, since each returns to the directory it found.
 */
#ifndef QUILMAR_BENCH_BENCH_FOLDER_H_
#define QUILMAR_BENCH_BENCH_FOLDER_H_

// A temporary folder that a benchmark works in, entered for its lifetime and
// removed afterwards, with helpers to put files into it.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

inline std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  // A file of 150,000 bytes arrives as 65,536, 65,536 and 18,928 bytes; the next read gives 0 and
  // ends the loop.
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // The close is checked too, because buffered bytes may reach the disk only then. Empty `bytes`
  // leaves an empty file.
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

// The bundled reference table of the source tree.
inline std::string BundledTablePath() {
  return std::string(QUILMAR_SOURCE_DIR) + "/examples/GB-BIG5.TAB";
}

class BenchFolder {
 public:
  BenchFolder() {
    // A writable array, as mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/quilmar-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  ~BenchFolder() {
    std::error_code ignored;
    // Leaves the folder before deleting it; the error_code overloads report failures without
    // throwing from the destructor.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

}  // namespace bench

#endif  // QUILMAR_BENCH_BENCH_FOLDER_H_
