#ifndef QUILMAR_CHANNELS_CHANNEL_BACKEND_H_
#define QUILMAR_CHANNELS_CHANNEL_BACKEND_H_

// What a channel reaches, behind one interface: a disk file, a file that the
// host reports as a character device, or a device that a device word
// selects. The channel owns its buffers and hands them to the backend, which
// fills and empties them by its own rules.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/open_mode.h"
#include "base/source_location.h"
#include "channels/devices.h"
#include "channels/input_buffer.h"
#include "channels/output_buffer.h"
#include "host/file_system.h"

namespace channels {

// What a channel reaches: a disk file; a file that the host reports as a
// character device (one byte at a time, no end mark, no line-end look-ahead);
// or one of the devices that a device word selects.
enum class ChannelKind { DiskFile, CharacterDevice, Device };

class ChannelBackend {
 public:
  virtual ~ChannelBackend() = default;

  virtual ChannelKind kind() const = 0;

  // Refills `in`, whose text is used up and which stands on no end mark:
  // true when text came; false, with the text ended, when none can. Raises
  // the host's read errors.
  virtual bool Refill(InputBuffer& in) = 0;

  // Writes `bytes` that did not fit the room `out` has left, by the buffer's
  // moments (a device takes them at once). Raises 24, 25, 27, 57, 61, 70, 75.
  virtual void WriteThrough(OutputBuffer& out, std::string_view bytes) = 0;
  // Writes out what waits in `out` (cutting the file first while a cut is
  // pending); `out` is emptied once the host has answered.
  virtual void WriteOut(OutputBuffer& out) = 0;
  // Writes out what waits in `out` followed by `more`, in one request where
  // the host can; `out` is emptied once the host has answered.
  virtual void WriteOutWith(OutputBuffer& out, std::string_view more) = 0;
  // The most pieces that WriteOutAhead and WriteOutWithPieces take.
  static constexpr std::size_t kMostPieces = host::File::kMostPieces - 1;
  // Writes of what waits in `out` followed by `more` the first bytes that
  // the host takes ahead of one large write of them and of bytes still to
  // come (host::File::WriteAhead): the bytes of `out` among them are dropped
  // from it, and the count of `more`'s bytes that went comes back (0 when
  // none did; a backend that writes nothing ahead takes none). Raises as
  // WriteOutWith does. REQUIRES: at most kMostPieces pieces.
  virtual std::size_t WriteOutAhead(OutputBuffer& /*out*/,
                                    std::span<const std::string_view> /*more*/) {
    return 0;
  }
  // Writes out what waits in `out` followed by the pieces of `more`, as
  // WriteOutWith of them joined does; with `restOfAhead`, as the rest of the
  // write that WriteOutAhead began, which reaches the host at once. REQUIRES:
  // at most kMostPieces pieces.
  virtual void WriteOutWithPieces(OutputBuffer& out, std::span<const std::string_view> more,
                                  bool /*restOfAhead*/) {
    if (more.empty()) WriteOut(out);
    for (const std::string_view piece : more) WriteOutWith(out, piece);
  }
  // Hands the bytes the host holds back for the file to it now. Raises 61
  // (the backend is then lost) and the write errors.
  virtual void HandOverHeldBytes() {}

  // The length in bytes; with `writing`, what waits in `out` is written out
  // first. A full disk met meanwhile raises 61 and leaves the backend lost.
  virtual std::uint64_t Length(OutputBuffer& out, bool writing) = 0;
  // Writes out what waits (with `writing`) and lets the host's end go: 0, or
  // the error code of what failed. A lost backend closes as closed: 0.
  virtual int Close(OutputBuffer& out, bool writing) = 0;

  // Whether writes wait in the channel's output buffer; a device takes
  // every write at once.
  virtual bool buffersWrites() const { return true; }

  // A write failed short (a full disk, a file-size limit): the file has been
  // let go without its waiting bytes, nothing more is written, and the
  // channel counts as closed.
  virtual bool lost() const { return false; }
  // The file is cut before the first write.
  virtual bool truncatePending() const { return false; }

  // The line width of the line writer: 255 (unlimited) for files.
  virtual int Width() const { return base::kUnlimitedWidth; }
  // Bytes written since the last line end (0 for files).
  virtual int Column() const { return 0; }
  // The line end that the line writer writes.
  virtual std::string_view LineEnd() const { return "\r\n"; }

  virtual Device* device() { return nullptr; }
  // The host file, for files; null once it has been taken or closed.
  virtual host::File* file() { return nullptr; }
  virtual std::optional<host::FileId> id() const { return std::nullopt; }
  // The host file taken out of a disk file's backend (with `forReading`,
  // only one opened with read access), which then closes without it; null
  // for other backends.
  virtual std::unique_ptr<host::File> TakeFile(bool /*forReading*/) { return nullptr; }
};

// A disk file, or with `characterDevice` a file that the host reports as a
// character device. `readable`: the file was opened with read access.
std::unique_ptr<ChannelBackend> MakeHostFileBackend(std::unique_ptr<host::File> file,
                                                    bool characterDevice, bool truncatePending,
                                                    bool readable);
std::unique_ptr<ChannelBackend> MakeDeviceBackend(std::unique_ptr<Device> device);

}  // namespace channels

#endif  // QUILMAR_CHANNELS_CHANNEL_BACKEND_H_
