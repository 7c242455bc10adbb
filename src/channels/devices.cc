#include "channels/devices.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/byte_sink.h"
#include "base/open_mode.h"
#include "base/runtime_error.h"
#include "channels/host_errors.h"
#include "host/posix_device.h"
#include "host/posix_terminal.h"
#include "host/terminal_output.h"

namespace channels {

using base::OpenMode;
using base::RaiseError;
namespace error = base::error;

namespace {

struct WordRow {
  std::string_view word;
  DeviceWord device;
};

// In the order in which the words are compared.
constexpr WordRow kWords[] = {
    {"KYBD", DeviceWord::Kybd}, {"SCRN", DeviceWord::Scrn}, {"CONS", DeviceWord::Cons},
    {"COM1", DeviceWord::Com1}, {"COM2", DeviceWord::Com2}, {"LPT1", DeviceWord::Lpt1},
    {"LPT2", DeviceWord::Lpt2}, {"LPT3", DeviceWord::Lpt3}, {"PIPE", DeviceWord::Pipe},
};

// Counts the bytes since the last line end (a CR or an LF).
int ColumnAfter(int column, std::string_view bytes) {
  for (char byte : bytes) column = byte == '\r' || byte == '\n' ? 0 : column + 1;
  return column;
}

// The error code of a failed port write.
int PortWriteCode(int err) {
  switch (err) {
    case ETIMEDOUT:
    case EAGAIN:
      return error::kDeviceTimeout;
    case EIO:
      return error::kDeviceFault;
    case ENOSPC:
      return error::kOutOfPaper;
    default:
      return error::kDeviceIoError;
  }
}

// Opens a port node; a port that cannot be opened has timed out, unless it
// reports a device failure.
int OpenPort(const std::string& path, bool forReading) {
  int fd = -1;
  int err = host::OpenDeviceNode(path, forReading, fd);
  if (err == EIO) RaiseError(error::kDeviceFault);
  if (err != 0) RaiseError(error::kDeviceTimeout);
  return fd;
}

// The parts common to the write-only devices.
class OutputDevice : public Device {
 public:
  int ReadByte() override { return base::kEndOfText; }
  long Length() override { RaiseError(error::kIllegalFunctionCall); }
  int Column() const override { return column_; }
  OpenMode Mode() const override { return OpenMode::Output; }
  int Close() override { return 0; }

 protected:
  int column_ = 0;
};

// The error code of console bytes that standard output refused with `err`:
// "Disk full" when an ordinary file has no room for them, by the one errno
// table, and a device failure otherwise.
int ConsoleWriteCode(int err, bool reachesFile) {
  const int code = ErrorCodeFor(HostStep::Write, err);
  return reachesFile && code == error::kDiskFull ? code : error::kDeviceIoError;
}

// Hands console bytes to `sink`, or to standard output without one; raises
// when they are refused.
void PutConsoleBytes(base::ByteSink* sink, std::string_view bytes) {
  const int err = sink != nullptr ? sink->WriteChecked(bytes)
                                  : host::WriteAllOrError(host::kStandardOutput, bytes);
  if (err == 0) return;
  const bool reachesFile =
      sink != nullptr ? sink->ReachesFile() : host::IsOrdinaryFile(host::kStandardOutput);
  RaiseError(ConsoleWriteCode(err, reachesFile));
}

// SCRN: the screen, through the sink that the console gives for it.
class ScreenDevice final : public OutputDevice {
 public:
  explicit ScreenDevice(base::ByteSink* screen) : screen_(screen) {}
  void Write(std::string_view bytes) override {
    if (screen_ != nullptr) {
      PutConsoleBytes(screen_, bytes);
    } else {
      std::string out;
      for (char byte : bytes) {
        if (byte == '\n') out += '\r';
        out += byte;
      }
      PutConsoleBytes(nullptr, out);
    }
    column_ = ColumnAfter(column_, bytes);
  }
  int Width() const override { return kScreenWidth; }
  std::string_view LineEnd() const override { return "\n"; }

 private:
  base::ByteSink* screen_;
};

// CONS: the console device's sink, or the process's standard output byte
// for byte.
class ConsoleDevice final : public OutputDevice {
 public:
  explicit ConsoleDevice(base::ByteSink* console) : console_(console) {}
  void Write(std::string_view bytes) override {
    PutConsoleBytes(console_, bytes);
    column_ = ColumnAfter(column_, bytes);
  }
  int Width() const override { return base::kUnlimitedWidth; }
  std::string_view LineEnd() const override { return "\r\n"; }

 private:
  base::ByteSink* console_;
};

// LPT1 to LPT3: a printer node. Without "BIN" a line that reaches the width
// gets a line end before its next byte. A printer opened for Random (as the
// presence probe opens a name) is reached only when its first byte goes out,
// so that its length query refuses it whether or not a printer answers.
class PrinterDevice final : public OutputDevice {
 public:
  PrinterDevice(std::string path, bool binary, int timeout)
      : path_(std::move(path)), binary_(binary), timeout_(timeout) {}
  ~PrinterDevice() override {
    if (fd_ >= 0) host::CloseDeviceNode(fd_);  // a failure here has nobody to tell
  }
  // Opens the node now; a node that cannot be opened raises 24 or 25.
  void Reach() {
    if (fd_ < 0) fd_ = OpenPort(path_, false);
  }
  void Write(std::string_view bytes) override {
    if (binary_) {
      Put(bytes);
      return;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      char byte = bytes[i];
      if (byte == '\r' || byte == '\n') {
        column_ = 0;
        continue;
      }
      if (column_ == kPrinterWidth) {
        Put(bytes.substr(from, i - from));
        Put("\r\n");
        from = i;
        column_ = 0;
      }
      ++column_;
    }
    Put(bytes.substr(from));
  }
  int Width() const override { return binary_ ? base::kUnlimitedWidth : kPrinterWidth; }
  std::string_view LineEnd() const override { return "\r\n"; }
  int Close() override {
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) return 0;  // never reached
    return host::CloseDeviceNode(fd) == 0 ? 0 : error::kDeviceIoError;
  }

 private:
  void Put(std::string_view bytes) {
    if (bytes.empty()) return;
    Reach();
    int err = host::WriteDeviceBytes(fd_, bytes, timeout_);
    if (err != 0) RaiseError(PortWriteCode(err));
  }

  std::string path_;
  int fd_ = -1;
  bool binary_;
  int timeout_;
};

// COM1 and COM2: a serial node, read and written byte for byte.
class SerialDevice final : public Device {
 public:
  SerialDevice(int fd, OpenMode mode, int timeout) : fd_(fd), mode_(mode), timeout_(timeout) {}
  ~SerialDevice() override {
    if (fd_ >= 0) host::CloseDeviceNode(fd_);  // a failure here has nobody to tell
  }
  int ReadByte() override {
    char byte = 0;
    host::Transfer got = host::ReadDeviceBytes(fd_, &byte, 1);
    if (got.error != 0) RaiseError(error::kDeviceIoError);
    if (got.count == 0 || byte == base::kEndMark) return base::kEndOfText;
    return static_cast<unsigned char>(byte);
  }
  void Write(std::string_view bytes) override {
    int err = host::WriteDeviceBytes(fd_, bytes, timeout_);
    if (err != 0) RaiseError(err == ENOSPC ? error::kDeviceIoError : PortWriteCode(err));
    column_ = ColumnAfter(column_, bytes);
  }
  // The bytes that wait to be read.
  long Length() override {
    long count = 0;
    if (host::BytesWaiting(fd_, count) != 0) RaiseError(error::kDeviceIoError);
    return count;
  }
  int Width() const override { return base::kUnlimitedWidth; }
  int Column() const override { return column_; }
  std::string_view LineEnd() const override { return "\r"; }
  OpenMode Mode() const override { return mode_; }
  int Close() override {
    int fd = fd_;
    fd_ = -1;
    return host::CloseDeviceNode(fd) == 0 ? 0 : error::kDeviceIoError;
  }

 private:
  int fd_;
  OpenMode mode_;
  int timeout_;
  int column_ = 0;
};

// KYBD: the keys, as the bytes of standard input.
class KeyboardDevice final : public Device {
 public:
  int ReadByte() override {
    char byte = 0;
    long got = host::ReadSome(host::kStandardInput, &byte, 1);
    if (got < 0) RaiseError(error::kDeviceIoError);
    if (got == 0 || byte == base::kEndMark) return base::kEndOfText;
    return static_cast<unsigned char>(byte);
  }
  void Write(std::string_view) override { RaiseError(error::kBadFileMode); }
  long Length() override { RaiseError(error::kIllegalFunctionCall); }
  int Width() const override { return base::kUnlimitedWidth; }
  int Column() const override { return 0; }
  std::string_view LineEnd() const override { return {}; }
  OpenMode Mode() const override { return OpenMode::Input; }
  int Close() override { return 0; }
};

// The next comma-separated field of `options`, consumed.
std::string_view NextField(std::string_view& options) {
  std::size_t comma = options.find(',');
  std::string_view field = options.substr(0, comma);
  options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
  return field;
}

// A field of decimal digits, or -1.
long NumberOf(std::string_view field) {
  if (field.empty() || field.size() > 7) return -1;
  long value = 0;
  for (char byte : field) {
    if (byte < '0' || byte > '9') return -1;
    value = value * 10 + (byte - '0');
  }
  return value;
}

// Serial options "speed,parity,data,stop". Raises 64 for anything else.
host::SerialLine SerialOptions(std::string_view options) {
  host::SerialLine line;
  if (options.empty()) return line;
  std::string_view fields[4];
  for (std::string_view& field : fields) field = NextField(options);
  if (!options.empty()) RaiseError(error::kBadFileName);  // a fifth field
  if (!fields[0].empty()) {
    line.speed = NumberOf(fields[0]);
    if (!host::IsSerialSpeed(line.speed)) RaiseError(error::kBadFileName);
  }
  if (!fields[1].empty()) {
    char parity = fields[1].size() == 1 ? base::Capital(fields[1][0]) : '\0';
    if (parity != 'N' && parity != 'E' && parity != 'O') RaiseError(error::kBadFileName);
    line.parity = parity;
  }
  if (!fields[2].empty()) {
    long bits = NumberOf(fields[2]);
    if (bits < 5 || bits > 8) RaiseError(error::kBadFileName);
    line.dataBits = static_cast<int>(bits);
  }
  if (!fields[3].empty()) {
    long bits = NumberOf(fields[3]);
    if (bits != 1 && bits != 2) RaiseError(error::kBadFileName);
    line.stopBits = static_cast<int>(bits);
  }
  return line;
}

std::string PortPath(const DeviceContext& context, std::string_view node) {
  return context.portFolder + "/" + std::string(node);
}

}  // namespace

std::optional<DeviceWord> DeviceNameOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  for (const WordRow& row : kWords) {
    if (base::EqualIgnoringCase(name.substr(0, 4), row.word)) return row.device;
  }
  return std::nullopt;
}

std::unique_ptr<Device> OpenDevice(DeviceWord word, std::string_view options, OpenMode mode,
                                   DeviceContext& context) {
  switch (word) {
    case DeviceWord::Pipe:
      RaiseError(error::kFeatureRemoved);

    case DeviceWord::Kybd:
      if (mode != OpenMode::Input) RaiseError(error::kBadFileMode);
      if (!options.empty()) RaiseError(error::kBadFileName);
      return std::make_unique<KeyboardDevice>();

    case DeviceWord::Scrn:
      if (mode != OpenMode::Output && mode != OpenMode::Random) RaiseError(error::kBadFileMode);
      if (!options.empty()) RaiseError(error::kBadFileName);
      return std::make_unique<ScreenDevice>(context.screen);

    case DeviceWord::Cons:
      if (mode != OpenMode::Output) RaiseError(error::kBadFileMode);
      if (!options.empty()) RaiseError(error::kBadFileName);
      return std::make_unique<ConsoleDevice>(context.console);

    case DeviceWord::Lpt1:
    case DeviceWord::Lpt2:
    case DeviceWord::Lpt3: {
      if (mode != OpenMode::Output && mode != OpenMode::Random) RaiseError(error::kBadFileMode);
      bool binary = base::EqualIgnoringCase(options, "BIN");
      if (!options.empty() && !binary) RaiseError(error::kBadFileName);
      std::string_view node = word == DeviceWord::Lpt1   ? "lp0"
                              : word == DeviceWord::Lpt2 ? "lp1"
                                                         : "lp2";
      auto printer = std::make_unique<PrinterDevice>(PortPath(context, node), binary,
                                                     context.portTimeoutMilliseconds);
      if (mode == OpenMode::Output) printer->Reach();
      return printer;
    }

    case DeviceWord::Com1:
    case DeviceWord::Com2: {
      if (mode != OpenMode::Input && mode != OpenMode::Output && mode != OpenMode::Random) {
        RaiseError(error::kBadFileMode);
      }
      host::SerialLine line = SerialOptions(options);
      int fd = OpenPort(PortPath(context, word == DeviceWord::Com1 ? "ttyS0" : "ttyS1"),
                        mode != OpenMode::Output);
      auto device = std::make_unique<SerialDevice>(fd, mode, context.portTimeoutMilliseconds);
      int err = host::SetSerialLine(fd, line);
      if (err != 0 && err != ENOTTY) RaiseError(error::kDeviceIoError);
      return device;
    }
  }
  RaiseError(error::kBadFileName);
}

std::unique_ptr<Device> OpenTerminalTarget(const std::string& hostPath, OpenMode mode,
                                           DeviceContext& context) {
  if (mode != OpenMode::Output || context.terminal == nullptr) return nullptr;
  if (!host::NamesRunTerminal(hostPath)) return nullptr;
  return std::make_unique<ConsoleDevice>(context.terminal);
}

}  // namespace channels
