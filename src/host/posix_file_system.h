#ifndef QUILMAR_HOST_POSIX_FILE_SYSTEM_H_
#define QUILMAR_HOST_POSIX_FILE_SYSTEM_H_

// The real file system behind host::FileSystem, as thin as the channels above
// allow: large read-ahead and write-behind blocks, errno values as results.

#include <cstddef>

#include "host/file_system.h"

namespace host {

// The real file system of this process: one object without state, shared
// by every caller and never deleted by one.
FileSystem& PosixFileSystem();

// The size of the read-ahead and write-behind blocks of a posix File.
inline constexpr std::size_t kHostBlockSize = 128 * 1024;

}  // namespace host

#endif  // QUILMAR_HOST_POSIX_FILE_SYSTEM_H_
