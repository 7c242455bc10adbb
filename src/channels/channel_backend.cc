#include "channels/channel_backend.h"

#include <algorithm>
#include <utility>

#include "base/runtime_error.h"
#include "channels/host_errors.h"
#include "host/signals.h"

namespace channels {

using base::RaiseError;
namespace error = base::error;

namespace {

// A host file: a disk file, or a character device, whose failures are
// device errors.
class HostFileBackend final : public ChannelBackend {
 public:
  HostFileBackend(std::unique_ptr<host::File> file, bool characterDevice, bool truncatePending,
                  bool readable)
      : file_(std::move(file)),
        id_(file_->Id()),
        characterDevice_(characterDevice),
        truncatePending_(truncatePending),
        readable_(readable) {}
  ~HostFileBackend() override {
    if (file_) file_->Abandon();
  }

  ChannelKind kind() const override {
    return characterDevice_ ? ChannelKind::CharacterDevice : ChannelKind::DiskFile;
  }

  bool Refill(InputBuffer& in) override {
    // A stretch of text with no line end (a line of NUL bytes, which are
    // dropped as they come, can be gigabytes long) gives no whole line to
    // end at: an ending signal that came meanwhile ends the run here, where
    // every line before this one has gone to its target.
    host::SafePoint();
    const std::span<char> room = in.MakeRoom();
    host::Transfer got = in.sourceEnded() ? host::Transfer{} : file_->Read(room.data(), room.size());
    if (got.error != 0) RaiseError(ErrorCodeFor(HostStep::Read, got.error));
    if (!in.Filled(got.count)) {
      in.EndText();
      return false;
    }
    return true;
  }

  void WriteThrough(OutputBuffer& out, std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (out.full()) {
        WriteOut(out);
        if (bytes.size() - done >= out.size()) {
          WriteDirect(bytes.substr(done));
          return;
        }
      }
      done += out.Fill(bytes.substr(done));
    }
  }

  void WriteOut(OutputBuffer& out) override {
    if (truncatePending_) Truncate(out);
    if (refused_ || lost_) {
      out.Clear();
      return;
    }
    if (out.waiting() == 0) return;
    // The waiting bytes are given up only once the host has answered: a
    // write that cannot have its memory throws with them still here.
    const std::string_view waiting = out.Waiting();
    const host::Transfer put = file_->Write(waiting.data(), waiting.size());
    out.Clear();
    RaiseWriteFailure(put);
  }

  void WriteOutWith(OutputBuffer& out, std::string_view more) override {
    Put(out, {&more, 1}, Request::Joined);
  }

  std::size_t WriteOutAhead(OutputBuffer& out, std::span<const std::string_view> more) override {
    return Put(out, more, Request::Ahead);
  }

  void WriteOutWithPieces(OutputBuffer& out, std::span<const std::string_view> more,
                          bool restOfAhead) override {
    Put(out, more, restOfAhead ? Request::RestOfAhead : Request::Pieces);
  }

  void HandOverHeldBytes() override {
    if (!file_ || lost_) return;
    RaiseWriteFailure(file_->Flush());
  }

  std::uint64_t Length(OutputBuffer& out, bool writing) override {
    if (lost_) RaiseError(error::kDiskFull);
    if (writing) WriteOut(out);
    const host::FileLength length = file_->Length();
    if (length.shortWrite) {
      Lose();
      RaiseError(error::kDiskFull);
    }
    if (length.error != 0) RaiseError(ErrorCodeFor(HostStep::Write, length.error));
    return length.bytes;
  }

  int Close(OutputBuffer& out, bool writing) override {
    if (lost_) {
      file_.reset();
      return 0;
    }
    if (!file_) return 0;
    int code = 0;
    if (writing) {
      if (truncatePending_) {
        truncatePending_ = false;
        const int err = file_->Truncate();
        if (err != 0) code = ErrorCodeFor(HostStep::Write, err);
      }
      // A character device's one-byte buffer is written out too: its last
      // byte would be lost otherwise.
      if (code == 0 && out.waiting() > 0 && !refused_) {
        const std::string_view waiting = out.Waiting();
        code = WriteFailureCode(file_->Write(waiting.data(), waiting.size()));
        out.Clear();
      }
    }
    if (code != 0) {
      file_->Abandon();
      file_.reset();
      return code;
    }
    code = WriteFailureCode(file_->Close());
    file_.reset();
    return code;
  }

  bool lost() const override { return lost_; }
  bool truncatePending() const override { return truncatePending_; }
  host::File* file() override { return file_.get(); }
  std::optional<host::FileId> id() const override { return id_; }
  std::unique_ptr<host::File> TakeFile(bool forReading) override {
    if (characterDevice_ || (forReading && !readable_)) return nullptr;
    return std::move(file_);
  }

 private:
  // The pending cut; raises when the host refuses it.
  void Truncate(OutputBuffer& out) {
    truncatePending_ = false;
    const int err = file_->Truncate();
    if (err != 0) {
      // None of this run's bytes may reach a file whose old content stays.
      out.Clear();
      refused_ = true;
      RaiseError(ErrorCodeFor(HostStep::Write, err));
    }
  }

  enum class Request { Joined, Ahead, RestOfAhead, Pieces };

  // What waits in `out` and then `more`, to the host as `how` says; `out`
  // gives up the bytes once the host has answered (ahead: those it took).
  // Returns the count of `more`'s bytes that went. Every way a run's bytes
  // are handed in raises its failures here, at one place of the program, so
  // that a full disk is reported alike however the bytes came.
  std::size_t Put(OutputBuffer& out, std::span<const std::string_view> more, Request how) {
    if (truncatePending_) Truncate(out);
    std::size_t size = 0;
    for (const std::string_view piece : more) size += piece.size();
    if (refused_ || lost_) {
      out.Clear();
      return size;
    }
    const std::string_view head = out.Waiting();
    host::Transfer put;
    std::size_t went = size;
    if (how == Request::Joined) {
      const std::string_view data = more.front();
      put = head.empty() ? file_->Write(data.data(), data.size())
                         : file_->WriteJoined(head.data(), head.size(), data.data(), data.size());
      out.Clear();
    } else {
      host::File::Piece pieces[host::File::kMostPieces];
      std::size_t count = 0;
      if (!head.empty()) pieces[count++] = {head.data(), head.size()};
      for (const std::string_view piece : more.first(std::min(more.size(), kMostPieces))) {
        pieces[count++] = {piece.data(), piece.size()};
      }
      const std::span<const host::File::Piece> all(pieces, count);
      if (how == Request::Ahead) {
        put = file_->WriteAhead(all);
        const bool failed = put.error != 0 || put.shortWrite;
        if (failed || put.count >= head.size()) {
          went = put.count - std::min(put.count, head.size());
          out.Clear();
        } else {
          went = 0;
          out.DropFront(put.count);
        }
      } else {
        put = file_->WritePieces(all, how == Request::RestOfAhead);
        out.Clear();
      }
    }
    RaiseWriteFailure(put);
    return went;
  }

  void WriteDirect(std::string_view bytes) {
    if (refused_ || lost_) return;
    RaiseWriteFailure(file_->Write(bytes.data(), bytes.size()));
  }

  // A character device's failure is a device error, a full medium "Disk
  // full", any other failure what its errno says.
  int WriteFailureCode(const host::Transfer& put) const {
    if (!put.shortWrite && put.error == 0) return 0;
    if (characterDevice_) return error::kDeviceIoError;
    return put.shortWrite ? error::kDiskFull : ErrorCodeFor(HostStep::Write, put.error);
  }

  // Stops the run, at `where`, when `put` failed; a short write loses the
  // file first.
  void RaiseWriteFailure(const host::Transfer& put,
                         base::SourceLocation where = base::SourceLocation::current()) {
    const int code = WriteFailureCode(put);
    if (code == 0) return;
    if (put.shortWrite) Lose();
    RaiseError(code, where);
  }

  // The file is let go without what waits; the host file object stays until
  // the close, so that nothing that holds the channel meets a freed one.
  void Lose() {
    file_->Abandon();
    lost_ = true;
  }

  std::unique_ptr<host::File> file_;
  host::FileId id_;
  bool characterDevice_;
  bool truncatePending_;
  bool readable_;
  bool refused_ = false;  // the file could not be cut: nothing of this run reaches it
  bool lost_ = false;
};

// A device that a device word selects: it reads a byte at a time and takes
// every write at once, so its output buffer stays empty.
class DeviceBackend final : public ChannelBackend {
 public:
  explicit DeviceBackend(std::unique_ptr<Device> device) : device_(std::move(device)) {}

  ChannelKind kind() const override { return ChannelKind::Device; }
  bool buffersWrites() const override { return false; }

  bool Refill(InputBuffer& in) override {
    const std::span<char> room = in.MakeRoom();
    const int byte = device_->ReadByte();
    if (byte < 0) {
      in.EndText();
      return false;
    }
    room[0] = static_cast<char>(byte);
    return in.Filled(1);
  }

  void WriteThrough(OutputBuffer& /*out*/, std::string_view bytes) override {
    device_->Write(bytes);
  }
  void WriteOut(OutputBuffer& /*out*/) override {}
  void WriteOutWith(OutputBuffer& /*out*/, std::string_view more) override {
    device_->Write(more);
  }

  std::uint64_t Length(OutputBuffer& /*out*/, bool /*writing*/) override {
    return static_cast<std::uint64_t>(device_->Length());
  }
  int Close(OutputBuffer& /*out*/, bool /*writing*/) override { return device_->Close(); }

  int Width() const override { return device_->Width(); }
  int Column() const override { return device_->Column(); }
  std::string_view LineEnd() const override { return device_->LineEnd(); }
  Device* device() override { return device_.get(); }

 private:
  std::unique_ptr<Device> device_;
};

}  // namespace

std::unique_ptr<ChannelBackend> MakeHostFileBackend(std::unique_ptr<host::File> file,
                                                    bool characterDevice, bool truncatePending,
                                                    bool readable) {
  return std::make_unique<HostFileBackend>(std::move(file), characterDevice, truncatePending,
                                           readable);
}

std::unique_ptr<ChannelBackend> MakeDeviceBackend(std::unique_ptr<Device> device) {
  return std::make_unique<DeviceBackend>(std::move(device));
}

}  // namespace channels
