#include "channels/input_buffer.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/open_mode.h"

namespace channels {
namespace {

// A source read into the buffer the way its channel reads one: whatever
// room the buffer makes, up to `chunk` bytes a read.
class Source {
 public:
  explicit Source(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t place() const { return place_; }
  void Seek(std::uint64_t place) { place_ = place; }
  // Reads into the buffer's room; true when new text came.
  bool ReadInto(InputBuffer& in, std::size_t chunk) {
    const std::span<char> room = in.MakeRoom();
    const std::size_t count =
        std::min({room.size(), chunk, bytes_.size() - static_cast<std::size_t>(place_)});
    std::copy_n(bytes_.data() + place_, count, room.data());
    place_ += count;
    return in.Filled(count);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::uint64_t place_ = 0;
};

InputBuffer MakeBuffer(std::size_t capacity, bool stopAtEndMark) {
  return InputBuffer(std::unique_ptr<char[]>(new char[capacity]), capacity, stopAtEndMark);
}

std::string TextOf(InputBuffer& in) {
  const std::span<char> text = in.Text();
  return {text.data(), text.size()};
}

// The plain model: the buffer's text is the source from the next unread
// place up to what has been read, stopped by the first end mark.
void ExpectAgreesWithModel(InputBuffer& in, const Source& source, std::uint64_t unread,
                           bool stopAtEndMark, const std::string& where) {
  SCOPED_TRACE(where);
  const std::string& bytes = source.bytes();
  std::size_t textEnd = static_cast<std::size_t>(source.place());
  if (stopAtEndMark) {
    const std::size_t mark = bytes.find(base::kEndMark, static_cast<std::size_t>(unread));
    if (mark != std::string::npos && mark < textEnd) textEnd = mark;
  }
  EXPECT_EQ(in.Offset(), unread);
  EXPECT_EQ(in.bytesRead(), source.place());
  const auto at = static_cast<std::size_t>(unread);  // the model's text is in memory
  EXPECT_EQ(TextOf(in), bytes.substr(at, textEnd - at));
  EXPECT_EQ(in.AtEndMark(), textEnd < source.place());
  EXPECT_LE(in.position(), in.filled());
  EXPECT_LE(in.filled(), in.capacity());
  EXPECT_EQ(in.Full(), in.filled() - in.position() == in.capacity());
}

// Random consumes, refills (with and without kept bytes), restarts and byte
// steps against the model, on sources with end marks at many places.
TEST(InputBufferTest, AgreesWithAPlainModelOfTheSource) {
  std::mt19937 random(20270102);
  for (int round = 0; round < 400; ++round) {
    const std::size_t capacity = 1 + random() % 9;
    const bool stopAtEndMark = random() % 2 == 0;
    std::string bytes(random() % 40, 'x');
    for (char& byte : bytes) {
      byte = random() % 8 == 0 ? base::kEndMark : static_cast<char>('a' + random() % 26);
    }
    Source source(bytes);
    InputBuffer in = MakeBuffer(capacity, stopAtEndMark);
    std::uint64_t unread = 0;
    for (int step = 0; step < 60; ++step) {
      const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
      const std::size_t text = in.Text().size();
      switch (random() % 5) {
        case 0: {  // consume part of the text
          const std::size_t count = text == 0 ? 0 : random() % (text + 1);
          in.Consume(count);
          unread += count;
          break;
        }
        case 1:  // refill, keeping the unread bytes, unless at an end mark
          if (!in.AtEndMark() && !in.Full()) {
            const std::size_t before = text;
            const bool more = source.ReadInto(in, 1 + random() % capacity);
            EXPECT_EQ(more, in.Text().size() > before) << where;
          }
          break;
        case 2: {  // restart at a place no further than read, not past a mark
          std::uint64_t limit = source.place();
          const std::size_t mark = bytes.find(base::kEndMark);
          if (stopAtEndMark && mark != std::string::npos) limit = std::min<std::uint64_t>(limit, mark);
          const std::uint64_t offset = random() % (limit + 1);
          in.RestartAt(offset);
          source.Seek(offset);
          unread = offset;
          EXPECT_FALSE(in.ended());
          EXPECT_FALSE(in.sourceEnded());
          break;
        }
        case 3:  // a byte taken and given back
          if (in.HasText()) {
            EXPECT_EQ(in.TakeByte(), static_cast<unsigned char>(bytes[static_cast<std::size_t>(unread)])) << where;
            in.StepBack();
          }
          break;
        default:  // a byte taken
          if (in.HasText()) {
            EXPECT_EQ(in.TakeByte(), static_cast<unsigned char>(bytes[static_cast<std::size_t>(unread)])) << where;
            ++unread;
          }
      }
      ExpectAgreesWithModel(in, source, unread, stopAtEndMark, where);
    }
  }
}

TEST(InputBufferTest, EndMarksAtTheEdgesOfABlock) {
  struct Case {
    const char* label;
    std::string bytes;
    std::size_t capacity;
    std::string firstText;  // after one read of a whole block
    bool atEndMark;
  };
  const Case cases[] = {
      {"mark first", std::string("\x1A" "abc"), 4, "", true},
      {"mark last", std::string("abc\x1A"), 4, "abc", true},
      {"mark just past the block", std::string("abcd\x1A"), 4, "abcd", false},
      {"no mark", "abcd", 4, "abcd", false},
      {"one-byte block on a mark", std::string("\x1A"), 1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Source source(c.bytes);
    InputBuffer in = MakeBuffer(c.capacity, true);
    const bool more = source.ReadInto(in, c.capacity);
    EXPECT_EQ(more, !c.firstText.empty());
    EXPECT_EQ(TextOf(in), c.firstText);
    EXPECT_EQ(in.AtEndMark(), c.atEndMark);
  }
}

TEST(InputBufferTest, WithoutTheEndMarkRuleTheMarkIsText) {
  Source source(std::string("a\x1A" "b"));
  InputBuffer in = MakeBuffer(8, false);
  EXPECT_TRUE(source.ReadInto(in, 8));
  EXPECT_EQ(TextOf(in), std::string("a\x1A" "b"));
  EXPECT_FALSE(in.AtEndMark());
}

// Kept bytes move to the front; a read of nothing marks the source's end
// and changes no text, and a restart forgets it.
TEST(InputBufferTest, RefillKeepsTheUnreadBytesAndMarksTheSourcesEnd) {
  Source source("abcdef");
  InputBuffer in = MakeBuffer(4, true);
  ASSERT_TRUE(source.ReadInto(in, 4));
  in.Consume(3);
  ASSERT_TRUE(source.ReadInto(in, 4));
  EXPECT_EQ(TextOf(in), "def");
  EXPECT_EQ(in.position(), 0u);
  EXPECT_EQ(in.Offset(), 3u);
  EXPECT_FALSE(source.ReadInto(in, 4));
  EXPECT_TRUE(in.sourceEnded());
  EXPECT_EQ(TextOf(in), "def");
  in.RestartAt(1);
  EXPECT_FALSE(in.sourceEnded());
  EXPECT_EQ(TextOf(in), "");
  EXPECT_EQ(in.Offset(), 1u);
}

TEST(InputBufferTest, FullBlockOfUnreadBytes) {
  Source source("abcdef");
  InputBuffer in = MakeBuffer(3, true);
  ASSERT_TRUE(source.ReadInto(in, 3));
  EXPECT_TRUE(in.Full());
  in.Consume(1);
  EXPECT_FALSE(in.Full());
}

TEST(InputBufferTest, TakingTheBlockLeavesAnEmptyBuffer) {
  Source source("abc");
  InputBuffer in = MakeBuffer(4, true);
  ASSERT_TRUE(source.ReadInto(in, 4));
  EXPECT_NE(in.TakeBlock(), nullptr);
  EXPECT_EQ(in.capacity(), 0u);
  EXPECT_FALSE(in.HasText());
}

}  // namespace
}  // namespace channels
