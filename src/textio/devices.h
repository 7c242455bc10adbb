#ifndef QUILMAR_TEXTIO_DEVICES_H_
#define QUILMAR_TEXTIO_DEVICES_H_

// The device words that a name can select instead of a file, and the device
// channels behind them.

#include <memory>
#include <optional>
#include <string_view>

namespace textio {

enum class OpenMode;
class Console;
class Keyboard;

enum class DeviceWord { Kybd, Scrn, Cons, Com1, Com2, Lpt1, Lpt2, Lpt3, Pipe };

// What a device channel does in place of a file. Failures are raised as
// RuntimeErrors by the device itself.
class Device {
 public:
  virtual ~Device() = default;
  // The next byte, or -1 at the end.
  virtual int ReadByte() = 0;
  virtual void Write(std::string_view bytes) = 0;
  // The length query of a device channel (raises 5 where it is refused).
  virtual long Length() = 0;
  // Line width for the line writer; 255 means unlimited.
  virtual int Width() const = 0;
  // Bytes since the last line end, for the line writer's width rule.
  virtual int Column() const = 0;
  virtual std::string_view LineEnd() const = 0;
  // Lets the device go. Returns 0 or the error code of a failed close.
  virtual int Close() = 0;
};

// What devices need from the rest of the run.
struct DeviceContext {
  Console* console = nullptr;
  Keyboard* keyboard = nullptr;
};

// The device word that `name` selects (its first four bytes, any case, then a
// colon as the fifth byte), or none.
std::optional<DeviceWord> DeviceNameOf(std::string_view name);

// Opens the device `word` in `mode`, with the option text after the colon.
// Raises 54 for a mode the device refuses, 64 for unknown options, 80 for
// the pipe device, and the device's own failures.
std::unique_ptr<Device> OpenDevice(DeviceWord word, std::string_view options, OpenMode mode,
                                   DeviceContext& context);

}  // namespace textio

#endif  // QUILMAR_TEXTIO_DEVICES_H_
