// A run of lines handed to a LineSink in pieces, written ahead as they come:
// the host meets the requests, and the channel buffer keeps the bytes, that
// one WriteLines of the pieces joined gives.

#include "channels/line_sink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "channels/channel_table.h"
#include "support/scoped_folder.h"
#include "support/wrapping_file_system.h"

namespace channels {
namespace {

using base::LineSpan;
using testing_support::ForwardingFile;
using testing_support::ScopedFolder;
using testing_support::WrappingFileSystem;

// A host file that keeps its bytes in memory and notes every request it
// makes of the medium, by the rules of the real one at a small scale: writes
// below kLarge bytes (with the waiting ones) wait in a write-behind block of
// kLarge bytes; larger ones reach the medium at once in requests that end at
// every multiple of kRequest of the position; writing ahead takes what ends
// at the last such multiple once the write is a large one.
struct Request {
  std::uint64_t offset;
  std::size_t size;
  bool operator==(const Request&) const = default;
};

class RecordingFile final : public ForwardingFile {
 public:
  static constexpr std::size_t kLarge = 300;
  static constexpr std::size_t kRequest = 1000;

  RecordingFile(std::unique_ptr<host::File> real, std::vector<Request>& requests,
                std::string& bytes)
      : ForwardingFile(std::move(real)), requests_(requests), bytes_(bytes) {}

  host::Transfer Write(const char* data, std::size_t size) override {
    const Piece whole[] = {{data, size}};
    if (size >= kLarge) return Large(whole, size);
    Wait(data, size);
    return {size, 0};
  }
  host::Transfer WriteJoined(const char* head, std::size_t headSize, const char* data,
                             std::size_t size) override {
    const Piece pieces[] = {{head, headSize}, {data, size}};
    return WritePieces(pieces, false);
  }
  host::Transfer WritePieces(std::span<const Piece> pieces, bool restOfAhead) override {
    const std::size_t size = SizeOf(pieces);
    if (restOfAhead || block_.size() + size >= kLarge) return Large(pieces, size);
    for (const Piece& piece : pieces) Wait(piece.data, piece.size);
    return {size, 0};
  }
  host::Transfer WriteAhead(std::span<const Piece> pieces) override {
    const std::size_t size = SizeOf(pieces);
    if (block_.size() + size < kLarge) return {};
    const std::uint64_t end = position_ + block_.size() + size;
    const std::uint64_t last = end - end % kRequest;
    if (last <= position_ + block_.size()) return {};
    return Large(pieces, static_cast<std::size_t>(last - position_ - block_.size()));
  }
  host::Transfer Flush() override {
    Emit(block_);
    block_.clear();
    return {};
  }
  host::FileLength Length() override {
    Flush();
    return {bytes_.size()};
  }
  host::Transfer Close() override {
    Flush();
    return ForwardingFile::Close();
  }

 private:
  static std::size_t SizeOf(std::span<const Piece> pieces) {
    std::size_t size = 0;
    for (const Piece& piece : pieces) size += piece.size;
    return size;
  }

  void Wait(const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const std::size_t take = std::min(size - done, kLarge - block_.size());
      block_.append(data + done, take);
      done += take;
      if (block_.size() == kLarge) Flush();
    }
  }

  // The write-behind block and the first `size` bytes of the pieces.
  host::Transfer Large(std::span<const Piece> pieces, std::size_t size) {
    std::string all = block_;
    block_.clear();
    std::size_t left = size;
    for (const Piece& piece : pieces) {
      const std::size_t take = std::min(left, piece.size);
      all.append(piece.data, take);
      left -= take;
    }
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t room = kRequest - static_cast<std::size_t>(position_ % kRequest);
      const std::size_t take = std::min(room, all.size() - at);
      Emit(std::string_view(all).substr(at, take));
      at += take;
    }
    return {size, 0};
  }

  void Emit(std::string_view bytes) {
    if (bytes.empty()) return;
    requests_.push_back({position_, bytes.size()});
    bytes_.replace(static_cast<std::size_t>(position_), bytes.size(), bytes);
    position_ += bytes.size();
  }

  std::vector<Request>& requests_;
  std::string& bytes_;
  std::string block_;
  std::uint64_t position_ = 0;
};

class RecordingFileSystem final : public WrappingFileSystem {
 public:
  std::vector<Request> requests;
  std::string bytes;

 private:
  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) override {
    return std::make_unique<RecordingFile>(std::move(real), requests, bytes);
  }
};

// Whole lines ended by CR LF, of the lengths given (with their ends), and
// the long ones among them.
struct Lines {
  std::string text;
  std::vector<LineSpan> longLines;
};

Lines LinesOf(const std::vector<std::size_t>& lengths, std::size_t longFrom) {
  Lines lines;
  for (std::size_t index = 0; index < lengths.size(); ++index) {
    const std::size_t length = std::max<std::size_t>(2, lengths[index]);
    if (length >= longFrom) lines.longLines.push_back({lines.text.size(), length});
    lines.text += std::string(length - 2, static_cast<char>('a' + index % 26)) + "\r\n";
  }
  return lines;
}

// What a channel's writes left: the host's requests, the bytes on the
// medium, and the bytes still waiting in the channel buffer.
struct Written {
  std::size_t requestsByTheWrites = 0;  // made before the held-back bytes were handed on
  std::vector<Request> requests;
  std::string bytes;
  std::string waiting;
  bool operator==(const Written&) const = default;
};

// `before` through WriteLines, then `head` bytes through the channel
// buffer, then `lines` in the pieces that `cuts` begin (empty: through one
// WriteLines), each followed by a write ahead; then the held-back bytes.
Written WriteThrough(const std::string& before, const std::string& head, const Lines& lines,
                     const std::vector<std::size_t>& cuts) {
  ScopedFolder folder;
  RecordingFileSystem files;
  Written result;
  ChannelTable table(files);
  table.OpenChannel("OUT.TXT", 2, base::OpenMode::Output);
  FileChannel& channel = *table.Find(2);
  LineSink sink(channel);
  const LineSpan beforeLine[] = {{0, before.size()}};
  sink.WriteLines(before, before.size() >= sink.LongLineFrom()
                              ? std::span<const LineSpan>(beforeLine)
                              : std::span<const LineSpan>());
  channel.WriteBytes(head);
  if (cuts.empty()) {
    sink.WriteLines(lines.text, lines.longLines);
  } else {
    std::vector<std::size_t> starts = cuts;
    starts.push_back(lines.text.size());
    sink.StartRun();
    // The unwritten bytes of each piece handed in so far.
    std::vector<std::string_view> pending;
    std::vector<LineSpan> longLines;
    for (std::size_t piece = 0; piece + 1 < starts.size(); ++piece) {
      const std::size_t from = starts[piece];
      const std::size_t to = starts[piece + 1];
      longLines.clear();
      for (const LineSpan& line : lines.longLines) {
        if (line.offset >= from && line.offset < to) longLines.push_back({line.offset - from, line.size});
      }
      sink.AddToRun(to - from, longLines);
      pending.push_back(std::string_view(lines.text).substr(from, to - from));
      std::size_t went = sink.WriteAhead(pending);
      while (!pending.empty() && went >= pending.front().size()) {
        went -= pending.front().size();
        pending.erase(pending.begin());
      }
      if (!pending.empty()) pending.front().remove_prefix(went);
    }
    sink.EndRun(pending);
  }
  result.requestsByTheWrites = files.requests.size();
  sink.WriteOutHeldBytes();
  result.waiting = std::string(channel.output().Waiting());
  result.requests = files.requests;
  result.bytes = files.bytes;
  channel.output().Clear();
  table.CloseAllChannels();
  return result;
}

std::string Described(const Written& written) {
  std::string text = std::to_string(written.requestsByTheWrites) + " requests by the writes, " +
                     std::to_string(written.bytes.size()) + " bytes, " +
                     std::to_string(written.waiting.size()) + " waiting; requests";
  for (const Request& request : written.requests) {
    text += " " + std::to_string(request.offset) + "+" + std::to_string(request.size);
  }
  return text;
}

// The run's line ends nearest to each of `places`, from the first line end
// at or behind it: the pieces a pool's chunks make, never empty at the front.
std::vector<std::size_t> CutsNear(const std::string& text, const std::vector<std::size_t>& places) {
  std::vector<std::size_t> cuts = {0};
  for (const std::size_t place : places) {
    std::size_t at = place >= text.size() ? text.size() : text.find("\r\n", place);
    at = at == std::string::npos ? text.size() : std::min(text.size(), at + 2);
    if (at > cuts.back() && at < text.size()) cuts.push_back(at);
  }
  return cuts;
}

// Pieces cut at or just behind every boundary of the 512-byte buffer and
// of the host's requests, with short and long lines in every place, behind
// waiting bytes of every kind: the requests, the bytes and what waits are
// those of one WriteLines of the whole.
TEST(LineSinkTest, APieceByPieceRunWritesWhatOneWriteLinesWrites) {
  const std::size_t longFrom = 512;
  const std::vector<std::vector<std::size_t>> shapes = {
      std::vector<std::size_t>(60, 37),                              // short lines only
      {600, 40, 40, 700, 10, 512, 511, 513, 90, 1500, 30, 30, 30},  // long ones among them
      {2000, 3000, 1024, 5},                                         // long ones alone
      {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 2600},    // a long last line
      std::vector<std::size_t>(9, 3),                                // less than a buffer
  };
  // Lines in front that put the run at every place of the host's requests.
  std::vector<std::string> befores = {""};
  for (std::size_t size = 50; size < RecordingFile::kRequest; size += 50) {
    befores.push_back(std::string(size - 2, 'p') + "\r\n");
  }
  const std::size_t heads[] = {0, 1, 300, 511, 512};
  int cases = 0;
  for (const std::vector<std::size_t>& shape : shapes) {
    const Lines lines = LinesOf(shape, longFrom);
    std::vector<std::vector<std::size_t>> cutTables;
    // Every place around the multiples of 512, each alone and all together.
    std::vector<std::size_t> all;
    for (std::size_t boundary = 512; boundary < lines.text.size() + 512; boundary += 512) {
      for (const std::size_t place : {boundary - 1, boundary, boundary + 1}) {
        cutTables.push_back(CutsNear(lines.text, {place}));
        all.push_back(place);
      }
    }
    all.resize(std::min(all.size(), LineSink::kMostPieces - 1));
    cutTables.push_back(CutsNear(lines.text, all));
    cutTables.push_back({0});
    std::vector<std::size_t> everyLine;
    // A piece for each of the first lines, as many as a run takes.
    for (std::size_t at = 0; at < lines.text.size() && everyLine.size() < LineSink::kMostPieces;
         at = lines.text.find("\r\n", at) + 2) {
      everyLine.push_back(at);
    }
    cutTables.push_back(everyLine);
    for (const std::string& before : befores) {
      for (const std::size_t headSize : heads) {
        const std::string head(headSize, 'h');
        const Written want = WriteThrough(before, head, lines, {});
        for (const std::vector<std::size_t>& cuts : cutTables) {
          const Written got = WriteThrough(before, head, lines, cuts);
          ++cases;
          std::string cutText;
          for (const std::size_t cut : cuts) cutText += " " + std::to_string(cut);
          ASSERT_TRUE(got == want) << "before " << before.size() << ", head " << headSize
                                   << ", " << lines.text.size() << " bytes cut at" << cutText
                                   << ":\n" << Described(got) << "\nagainst\n"
                                   << Described(want);
        }
      }
    }
  }
  EXPECT_GT(cases, 500);
}

}  // namespace
}  // namespace channels
