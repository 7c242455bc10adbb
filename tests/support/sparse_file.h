#ifndef QUILMAR_TESTS_SUPPORT_SPARSE_FILE_H_
#define QUILMAR_TESTS_SUPPORT_SPARSE_FILE_H_

// Files of several GiB that cost a few blocks of the medium: the bytes at
// both ends are written, everything between them is a hole (zero bytes).

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

inline constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// Writes `path` (created or replaced) as `head`, a hole of zero bytes, and
// `tail`, `length` bytes in all. Throws when the host refuses any step.
void WriteSparseFile(const std::string& path, std::string_view head, std::uint64_t length,
                     std::string_view tail);

// The length of the file at `path` as the host reports it; throws when it
// cannot be had.
std::uint64_t FileLengthOf(const std::string& path);

// `size` bytes of the file at `path` from `offset` on (fewer at its end).
std::string ReadFileBytes(const std::string& path, std::uint64_t offset, std::size_t size);

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_SPARSE_FILE_H_
