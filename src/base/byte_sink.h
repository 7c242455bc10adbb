#ifndef QUILMAR_BASE_BYTE_SINK_H_
#define QUILMAR_BASE_BYTE_SINK_H_

// A place that takes bytes and reports nothing back: standard output, the
// terminal, or the console's output for a channel on the screen device.

#include <string_view>

namespace base {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes`. Failures are not reported: a transcript that the
  // system takes only in part, or a terminal that has gone, goes unnoticed.
  virtual void Write(std::string_view bytes) = 0;
};

}  // namespace base

#endif  // QUILMAR_BASE_BYTE_SINK_H_
