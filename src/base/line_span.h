#ifndef QUILMAR_BASE_LINE_SPAN_H_
#define QUILMAR_BASE_LINE_SPAN_H_

#include <cstddef>

namespace base {

// A line of `size` bytes that starts `offset` bytes into a run of lines.
struct LineSpan {
  std::size_t offset;
  std::size_t size;
};

}  // namespace base

#endif  // QUILMAR_BASE_LINE_SPAN_H_
