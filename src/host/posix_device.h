#ifndef QUILMAR_HOST_POSIX_DEVICE_H_
#define QUILMAR_HOST_POSIX_DEVICE_H_

// Device nodes as the host sees them: printer and serial ports opened without
// blocking, writes that give up after a timeout, serial line settings.
// Failures come back as errno values.

#include <cstddef>
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace host {

// Opens the device node `path` for writing, and for reading too when
// `forReading` is set. The open never waits for the device and never makes
// it the controlling terminal. Returns 0 and sets `fd`, or an errno.
int OpenDeviceNode(const std::string& path, bool forReading, int& fd);

// Writes all of `bytes` to `fd`, waiting up to `milliseconds` each time the
// device takes nothing. Returns 0, ETIMEDOUT when the device stops taking
// bytes, or the errno of a failed write.
int WriteDeviceBytes(int fd, std::string_view bytes, int milliseconds);

// Reads up to `size` bytes, waiting without limit until some come.
// count 0 with error 0 is the end of the input.
Transfer ReadDeviceBytes(int fd, char* buffer, std::size_t size);

// The bytes waiting to be read on `fd`. Returns 0 or an errno.
int BytesWaiting(int fd, long& count);

// The settings of a serial line.
struct SerialLine {
  long speed = 9600;  // bits per second
  char parity = 'N';  // 'N' none, 'E' even, 'O' odd
  int dataBits = 8;   // 5 to 8
  int stopBits = 1;   // 1 or 2
};

// True when the host has a line speed of `speed` bits per second.
bool IsSerialSpeed(long speed);

// Puts the serial terminal `fd` into raw transfer with the given settings.
// Returns 0, ENOTTY when `fd` is no terminal, or another errno.
int SetSerialLine(int fd, const SerialLine& line);

// Closes `fd`. Returns 0 or an errno.
int CloseDeviceNode(int fd);

}  // namespace host

#endif  // QUILMAR_HOST_POSIX_DEVICE_H_
