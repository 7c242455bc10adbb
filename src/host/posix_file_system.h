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

// The size of the read-ahead and write-behind blocks of a posix File. A
// write that, with the bytes waiting in the write-behind block, makes this
// many bytes or more is a large one: it goes to the file at once.
inline constexpr std::size_t kHostBlockSize = 128 * 1024;

// A large write reaches the file in requests that end at every multiple of
// this many bytes of the file's position, and at the end of what the caller
// handed in; so the requests that the file system meets, and with them the
// room a nearly full disk finds (some allocate by the requests' sizes and
// places), depend on where the bytes lie and not on how a caller cut them.
inline constexpr std::size_t kWriteRequestSize = 384 * 1024;

}  // namespace host

#endif  // QUILMAR_HOST_POSIX_FILE_SYSTEM_H_
