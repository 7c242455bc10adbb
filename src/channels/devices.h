#ifndef QUILMAR_CHANNELS_DEVICES_H_
#define QUILMAR_CHANNELS_DEVICES_H_

// The device words that a name can select instead of a file, and the device
// channels behind them:
//
//   word   modes                          width  line end  host
//   KYBD   Input                          255    none      standard input (the keys)
//   SCRN   Output, Random (as Output)     80     LF        the console's output route
//   CONS   Output                         255    CR LF     the console device's sink
//   COM1-2 Input, Output, Random          255    CR        <folder>/ttyS0, ttyS1
//   LPT1-3 Output, Random (as Output)     80     CR LF     <folder>/lp0, lp1, lp2
//   PIPE   none: every open is 80 "Feature removed"
//
// The screen's line end is the console's own: an LF, a line end on the
// screen and CR LF on the transcript route.
//
// Options after the colon: a printer takes "" or "BIN" (any case), which
// switches off its line-end handling (no line end is put in at the width, and
// the width is unlimited). A serial port takes "speed,parity,data,stop", each
// field optional, defaults 9600,N,8,1: a speed the host knows, parity N, E or
// O, 5 to 8 data bits, 1 or 2 stop bits. Other devices take no options.
// Anything else is refused with 64 "Bad file name".
//
// Printer and serial ports are opened without waiting; a printer opened for
// Random is reached only at its first byte, so that the presence probe's
// length query refuses it with 5 before any printer is asked. A port that
// cannot be opened, or that takes no byte for the context's timeout, is 24 "Device
// timeout"; a reported device failure (EIO) 25 "Device fault"; a printer out
// of paper (ENOSPC) 27 "Out of paper"; other write failures 57 "Device I/O
// error". A serial node that is no terminal takes its bytes without line
// settings. Reading the keyboard or a serial port ends at a 0x1A byte or at
// the end of the input.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_sink.h"
#include "base/open_mode.h"

namespace channels {

enum class DeviceWord { Kybd, Scrn, Cons, Com1, Com2, Lpt1, Lpt2, Lpt3, Pipe };

// What a device channel does in place of a file. Failures are raised as
// RuntimeErrors by the device itself.
class Device {
 public:
  virtual ~Device() = default;
  // The next byte, or -1 at the end. Raises 57 when the device fails.
  virtual int ReadByte() = 0;
  // Writes the bytes at once; nothing waits in a buffer. Raises 24, 25, 27
  // or 57 as the device fails, 54 on a device that only reads.
  virtual void Write(std::string_view bytes) = 0;
  // The length query of a device channel (raises 5 where it is refused).
  virtual long Length() = 0;
  // Line width for the line writer; 255 means unlimited.
  virtual int Width() const = 0;
  // Bytes since the last line end, for the line writer's width rule.
  virtual int Column() const = 0;
  virtual std::string_view LineEnd() const = 0;
  // The mode the channel works in: the mode asked, except that Random on the
  // screen and the printers works as Output.
  virtual base::OpenMode Mode() const = 0;
  // Lets the device go. Returns 0 or the error code of a failed close.
  virtual int Close() = 0;
};

// What devices need from the rest of the run. The sinks are not owned and
// must outlive every device channel; without one the screen device's bytes go
// to standard output (a line end as CR LF), and so do the console device's.
// Bytes that a sink or standard output refuses stop the run: 61 "Disk full"
// when an ordinary file has no room for them, 57 "Device I/O error" for any
// other refusal.
struct DeviceContext {
  base::ByteSink* screen = nullptr;  // where SCRN: writes: the console's output
  base::ByteSink* console = nullptr;  // where CONS: writes; without one, standard output
  // Where a target whose file is the run's own terminal writes; without one
  // such a target is an ordinary character device.
  base::ByteSink* terminal = nullptr;
  std::string portFolder = "/dev";  // holds the printer and serial nodes
  int portTimeoutMilliseconds = 5000;  // how long a port may take no bytes
};

inline constexpr int kScreenWidth = 80;
inline constexpr int kPrinterWidth = 80;

// The device word that `name` selects (at least 5 bytes, its first four
// bytes in any case one of the words, a colon as the fifth byte), or none.
std::optional<DeviceWord> DeviceNameOf(std::string_view name);

// Opens the device `word` in `mode`, with the option text after the colon.
// Raises 80 for the pipe device, 54 for a mode the device refuses, 64 for
// unknown options, and 24 or 25 for a port that cannot be opened.
std::unique_ptr<Device> OpenDevice(DeviceWord word, std::string_view options, base::OpenMode mode,
                                   DeviceContext& context);

// For a channel opened in `mode` on the file `hostPath`: when the mode is
// Output and the file is the run's own terminal (host::NamesRunTerminal),
// a console device that writes into the context's terminal sink, so that the
// bytes are drawn as those of CONS: are; otherwise none, and the file is
// opened as a file.
std::unique_ptr<Device> OpenTerminalTarget(const std::string& hostPath, base::OpenMode mode,
                                           DeviceContext& context);

}  // namespace channels

#endif  // QUILMAR_CHANNELS_DEVICES_H_
