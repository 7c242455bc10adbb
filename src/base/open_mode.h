#ifndef QUILMAR_BASE_OPEN_MODE_H_
#define QUILMAR_BASE_OPEN_MODE_H_

// What the file channels and the devices behind them agree on: the open
// modes, the byte that ends a text, what a read gives at the end, and the
// width that means "no line width".

namespace base {

enum class OpenMode { Input = 1, Output = 2, Random = 4, Append = 8, Binary = 32 };

// Output and Append: the modes that write a text through the channel
// buffer and never read.
inline constexpr bool WritesText(OpenMode mode) {
  return mode == OpenMode::Output || mode == OpenMode::Append;
}

inline constexpr char kEndMark = 0x1A;       // a text is read up to its first one
inline constexpr int kEndOfText = -1;        // what a byte read returns at the end
inline constexpr int kUnlimitedWidth = 255;  // a line width of 255: lines are never broken

}  // namespace base

#endif  // QUILMAR_BASE_OPEN_MODE_H_
