#ifndef QUILMAR_BASE_BYTE_SINK_H_
#define QUILMAR_BASE_BYTE_SINK_H_

// A place that takes bytes: standard output, the terminal, or the console's
// output for a channel on a console device.

#include <string_view>

namespace base {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes`. Failures are not reported: a transcript that the
  // system takes only in part, or a terminal that has gone, goes unnoticed.
  virtual void Write(std::string_view bytes) = 0;
  // As Write, for bytes whose loss is an error (a target's bytes): returns 0
  // when all of them were taken, else the host's errno of the failure. A sink
  // that cannot fail takes them all.
  virtual int WriteChecked(std::string_view bytes) {
    Write(bytes);
    return 0;
  }
  // True when the bytes land in an ordinary file, where a refusal for space
  // is a full medium rather than a device failure.
  virtual bool ReachesFile() const { return false; }
};

}  // namespace base

#endif  // QUILMAR_BASE_BYTE_SINK_H_
