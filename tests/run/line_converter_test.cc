#include "run/line_converter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime_error.h"
#include "run/reference_table.h"
#include "support/raised_code.h"
#include "support/text_models.h"
#include "support/texts.h"

namespace run {

namespace error = base::error;

namespace {

const char* WidthName(LineConverter::ScanWidth width) {
  switch (width) {
    case LineConverter::ScanWidth::Auto: return "auto";
    case LineConverter::ScanWidth::Widest: return "widest";
    case LineConverter::ScanWidth::WidestNoExpand: return "widest, no expand";
    case LineConverter::ScanWidth::Wide: return "wide";
    case LineConverter::ScanWidth::Narrow: return "narrow";
    case LineConverter::ScanWidth::Scalar: return "scalar";
  }
  return "?";
}

using testing_support::CodeOf;
using testing_support::Hex;
using testing_support::ModelConvert;
using testing_support::Repeat;

constexpr int kFullTable = 8178;  // GB rows 0xA1 to 0xF7

// The synthetic code of GbIndex k: 0xC0 + k / 256, then k % 256, so that
// every code differs from every other and from "??".
std::string CodeFor(int k) {
  return {static_cast<char>(0xC0 + k / 256), static_cast<char>(k % 256)};
}

// A TableString of `count` synthetic codes.
std::string TableOf(int count) {
  std::string tableString = " ";
  for (int k = 1; k <= count; ++k) tableString += CodeFor(k);
  return tableString;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// The error code that converting `line` raises, or 0 when it raises none.
int ConversionCode(const LineConverter& converter, std::string_view line, std::string& output) {
  return CodeOf([&] { converter.Convert(line, output); });
}

TEST(LineConverterTest, ConvertsLines) {
  std::string allSingleBytes;
  for (int c = 0; c < 0xA1; ++c) allSingleBytes += static_cast<char>(c);

  struct Case {
    const char* label;
    int codeCount;
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"empty line", kFullTable, "", ""},
      {"every byte below 0xA1", kFullTable, allSingleBytes, allSingleBytes},
      {"bytes 0x80 to 0xA0", kFullTable, Bytes({0x80, 0x9F, 0xA0, 0x8E}),
       Bytes({0x80, 0x9F, 0xA0, 0x8E})},
      {"A1A1 is the first code", kFullTable, "\xA1\xA1", CodeFor(1)},
      {"A1FE is the 94th code", kFullTable, "\xA1\xFE", CodeFor(94)},
      {"A2A1 is the 95th code", kFullTable, "\xA2\xA1", CodeFor(95)},
      {"F7FE is the last code", kFullTable, "\xF7\xFE", CodeFor(kFullTable)},
      {"F8A1 is beyond the table", kFullTable, "\xF8\xA1", "??"},
      {"FFFF is beyond the table", kFullTable, "\xFF\xFF", "??"},
      {"the last code of a short table", 95, "\xA2\xA1", CodeFor(95)},
      {"one beyond a short table", 95, "\xA2\xA2", "??"},
      {"an empty table", 0, "\xA1\xA1", "??"},
      {"mixed line", kFullTable, "a\xB0\xA1 b\xD6\xD0!",
       "a" + CodeFor(GbIndex(0xB0, 0xA1)) + " b" + CodeFor(GbIndex(0xD6, 0xD0)) + "!"},
      {"pairs back to back", kFullTable, "\xA1\xA1\xA1\xA2\xA1\xA3",
       CodeFor(1) + CodeFor(2) + CodeFor(3)},
      {"a trail byte of 0xA1 or above is never a lead", kFullTable, "\xB0\xB0\xB0\xB0",
       CodeFor(GbIndex(0xB0, 0xB0)) + CodeFor(GbIndex(0xB0, 0xB0))},
      {"single bytes between pair runs", kFullTable, "\xA1\xA1xyz\xA1\xA2",
       CodeFor(1) + "xyz" + CodeFor(2)},
      {"B0 41 takes GbIndex 1315", kFullTable, "\xB0\x41", CodeFor(1315)},
      {"the ASCII byte after a lead is gone", kFullTable, "x\xB0\x41y",
       "x" + CodeFor(1315) + "y"},
      {"B0 41 in a shorter table", 1000, "\xB0\x41", "??"},
      {"A2 43 is GbIndex 1", kFullTable, "\xA2\x43", CodeFor(1)},
      {"A3 00 is GbIndex 28", kFullTable, Bytes({0xA3, 0x00}), CodeFor(28)},
      {"B0 FF is the code of B1 A1", kFullTable, "\xB0\xFF", CodeFor(GbIndex(0xB1, 0xA1))},
      {"a CR as trail byte stays in its pair", kFullTable, "\xB0\x0D",
       CodeFor(GbIndex(0xB0, 0x0D))},
  };
  std::string output;
  for (const Case& c : cases) {
    ReferenceTable table(TableOf(c.codeCount));
    LineConverter converter(table);
    ASSERT_EQ(ConversionCode(converter, c.line, output), 0) << c.label;
    EXPECT_EQ(Hex(output), Hex(c.expected)) << c.label;
  }
}

TEST(LineConverterTest, StopsWithIllegalFunctionCall) {
  struct Case {
    const char* label;
    std::string line;
  };
  const Case cases[] = {
      {"a lead byte alone", "\xA1"},
      {"a lead byte at the end", "abc\xB0"},
      {"a line cut after a pair", "\xB0\xA1\xB0"},
      {"a lead byte at the end of a pair run", "\xB0\xA1\xB0\xA1\xFF"},
      {"a lead byte past a 0xA1 trail", "\xA1\xC0\xA1"},
      {"A1 with an ASCII byte", "\xA1\x41"},
      {"A1 A0 is GbIndex 0", "\xA1\xA0"},
      {"A1 00", Bytes({0xA1, 0x00})},
      {"A2 42 is GbIndex 0", "\xA2\x42"},
      {"A2 00", Bytes({0xA2, 0x00})},
      {"a bad pair after good text", "ok \xB0\xA1\xA1\x20"},
  };
  ReferenceTable table(TableOf(kFullTable));
  LineConverter converter(table);
  std::string output;
  for (const Case& c : cases) {
    EXPECT_EQ(ConversionCode(converter, c.line, output), error::kIllegalFunctionCall) << c.label;
  }
}

TEST(LineConverterTest, TableCodeOfTwoZeroBytesIsWrittenAsIs) {
  std::string tableString = TableOf(3);
  tableString[2 * 2 - 1] = '\0';  // code 2, as an empty item loads
  tableString[2 * 2] = '\0';
  ReferenceTable table(tableString);
  LineConverter converter(table);
  std::string output;
  converter.Convert("<\xA1\xA2>", output);
  EXPECT_EQ(Hex(output), Hex(Bytes({'<', 0x00, 0x00, '>'})));
}

TEST(LineConverterTest, ReusesTheOutputStorage) {
  ReferenceTable table(TableOf(kFullTable));
  LineConverter converter(table);
  std::string output;
  converter.Convert(std::string(4000, 'x') + "\xB0\xA1", output);
  const char* storage = output.data();
  const std::size_t capacity = output.capacity();

  converter.Convert("\xB0\xA1z", output);
  EXPECT_EQ(Hex(output), Hex(CodeFor(GbIndex(0xB0, 0xA1)) + "z"));
  converter.Convert("", output);
  EXPECT_EQ(output, "");
  converter.Convert(std::string(3000, '\xB0'), output);
  EXPECT_EQ(output.size(), 3000u);
  EXPECT_EQ(output.data(), storage);
  EXPECT_EQ(output.capacity(), capacity);
}

// Random lines over every byte value, weighted towards lead bytes and short
// runs, agree with the position-by-position rule, stops included.
TEST(LineConverterTest, AgreesWithTheRuleOnRandomLines) {
  const std::string tableString = TableOf(5000);
  ReferenceTable table(tableString);
  LineConverter converter(table);
  std::mt19937 random(20260);
  std::string output;
  int stops = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line(random() % 40, ' ');
    for (char& byte : line) {
      auto value = random() % 3 == 0 ? random() % 256 : 0xA1 + random() % 0x5F;
      if (random() % 4 == 0) value = 0x20 + random() % 0x60;
      byte = static_cast<char>(value);
    }
    std::optional<std::string> expected = ModelConvert(tableString, line);
    int code = ConversionCode(converter, line, output);
    if (!expected) {
      ++stops;
      EXPECT_EQ(code, error::kIllegalFunctionCall) << Hex(line);
    } else {
      ASSERT_EQ(code, 0) << Hex(line);
      ASSERT_EQ(Hex(output), Hex(*expected)) << Hex(line);
    }
  }
  EXPECT_GT(stops, 100);  // the stopping paths were taken, too
  EXPECT_LT(stops, 19000);
}

// Long lines go through in blocks of 64 bytes, and a pair may begin in one
// block and end in the next: lines of up to 300 bytes, made of runs of lead
// bytes and of single bytes of random lengths, agree with the rule, in place
// and into a separate output alike.
TEST(LineConverterTest, AgreesWithTheRuleOnLongLinesOfRuns) {
  const std::string tableString = TableOf(kFullTable);
  ReferenceTable table(tableString);
  LineConverter converter(table);
  std::mt19937 random(4711);
  std::string output;
  int stops = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 301;
    std::string line;
    while (line.size() < length) {
      const bool leads = random() % 2 == 0;
      for (auto run = 1 + random() % 70; run > 0 && line.size() < length; --run) {
        line += static_cast<char>(leads ? 0xA1 + random() % 0x5F : random() % 0xA1);
      }
    }
    const std::optional<std::string> expected = ModelConvert(tableString, line);
    std::string inPlace = line;
    const int inPlaceCode = CodeOf([&] { converter.ConvertInPlace(inPlace); });
    const int code = ConversionCode(converter, line, output);
    if (!expected) {
      ++stops;
      EXPECT_EQ(code, error::kIllegalFunctionCall) << Hex(line);
      EXPECT_EQ(inPlaceCode, error::kIllegalFunctionCall) << Hex(line);
    } else {
      ASSERT_EQ(code, 0) << Hex(line);
      ASSERT_EQ(inPlaceCode, 0) << Hex(line);
      ASSERT_EQ(Hex(output), Hex(*expected)) << Hex(line);
      ASSERT_EQ(Hex(inPlace), Hex(*expected)) << Hex(line);
    }
  }
  EXPECT_GT(stops, 100);
  EXPECT_LT(stops, 19000);
}

// Where the blocks of 64 bytes meet: which bytes of a run of lead bytes
// begin pairs does not restart at a block's first byte.
TEST(LineConverterTest, PairsAcrossBlockEdges) {
  const std::string pair = "\xB0\xA1";
  const std::string code = CodeFor(GbIndex(0xB0, 0xA1));
  struct Case {
    const char* label;
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"a pair in bytes 63 and 64", std::string(63, 'a') + pair + "z",
       std::string(63, 'a') + code + "z"},
      {"33 pairs: the first block ends with a whole pair", Repeat(pair, 33), Repeat(code, 33)},
      {"a run of lead bytes from byte 2 on into the second block",
       std::string("a").append(Repeat(pair, 40)).append("b"),
       std::string("a").append(Repeat(code, 40)).append("b")},
      {"a lead in byte 65 after single bytes", std::string(64, 'c') + pair,
       std::string(64, 'c') + code},
      {"the 32,766-byte line of pairs", Repeat(pair, 16383), Repeat(code, 16383)},
  };
  ReferenceTable table(TableOf(kFullTable));
  LineConverter converter(table);
  for (const Case& c : cases) {
    std::string line = c.line;
    converter.ConvertInPlace(line);
    EXPECT_EQ(Hex(line), Hex(c.expected)) << c.label;
  }
  const std::string endsInLead = std::string(63, 'a') + "\xB0";
  std::string output;
  EXPECT_EQ(ConversionCode(converter, endsInLead, output), error::kIllegalFunctionCall)
      << "a lead byte as the 64th and last byte";
  EXPECT_EQ(ConversionCode(converter, std::string(64, 'a') + "\xB0", output),
            error::kIllegalFunctionCall)
      << "a lead byte as the 65th and last byte";
  EXPECT_EQ(ConversionCode(converter, std::string(64, 'a') + "\xA1\x41" + pair, output),
            error::kIllegalFunctionCall)
      << "A1 41 in the second block";
}

// Every pair that can stand in a line, for tables that end before, at and
// after the edges of a GB row, the longest table included: each converts by
// the rule or stops the run as the rule says.
TEST(LineConverterTest, EveryPairAgreesWithTheRuleForEveryTableLength) {
  for (int codes : {0, 1, 93, 94, 95, 188, 5000, kFullTable, 16383}) {
    const std::string tableString = TableOf(codes);
    ReferenceTable table(tableString);
    LineConverter converter(table);
    std::string output;
    int mismatches = 0;
    for (int lead = 0xA1; lead <= 0xFF; ++lead) {
      for (int trail = 0x00; trail <= 0xFF; ++trail) {
        const std::string pair = Bytes({lead, trail});
        const std::optional<std::string> expected = ModelConvert(tableString, pair);
        const int code = ConversionCode(converter, pair, output);
        const bool agrees = expected ? code == 0 && output == *expected
                                     : code == error::kIllegalFunctionCall;
        if (!agrees && ++mismatches <= 3) {
          ADD_FAILURE() << codes << " codes: " << Hex(pair) << " gives "
                        << (code == 0 ? Hex(output) : "error " + std::to_string(code));
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << codes << " codes";
  }
}

// The converter keeps what it needs of the table: the table may go first.
TEST(LineConverterTest, OutlivesItsTable) {
  auto table = std::make_unique<ReferenceTable>(TableOf(kFullTable));
  LineConverter converter(*table);
  table.reset();
  std::string line = "x\xA1\xA2y";
  converter.ConvertInPlace(line);
  EXPECT_EQ(Hex(line), Hex(std::string("x").append(CodeFor(2)).append("y")));
}

// Whole lines of a buffer: exactly the CR LF lines in front of anything that
// the line rules treat in another way, converted; the bytes behind them stay.
TEST(ConvertWholeLinesTest, TakesOnlyLinesThatReadAndWriteAsTheyStand) {
  using namespace std::string_literals;
  const ReferenceTable table(TableOf(kFullTable));
  const std::string pair = "\xB0\xA1";
  const std::string code = CodeFor(GbIndex(0xB0, 0xA1));
  const std::string x600(600, 'x');
  struct Case {
    std::string text;
    std::size_t whole;       // bytes of whole lines
    bool needsLineRules;     // the next line is for the line reader
    std::size_t longLines;   // of 512 bytes or more among them
  } cases[] = {
      {"ab\r\ncd\r\n"s, 8, false, 0},
      {"\r\n\r\nx"s, 4, false, 0},
      {"ab\r\ncd\r"s, 4, false, 0},          // the byte after the last CR is not known yet
      {"ab\r\ncd"s, 4, false, 0},            // no line end yet
      {"ab\ncd\r\n"s, 0, true, 0},           // an LF inside a line
      {"ab\r\nc\0d\r\n"s, 4, true, 0},       // a NUL is dropped by the reader
      {"ab\rcd\r\n"s, 7, false, 0},          // a lone CR ends a line too
      {"ab\r\r\n"s, 5, false, 0},
      {"ab\rcd\r"s, 3, false, 0},            // an LF may follow the last CR
      {"ab\r\n\r\rx\r\ny"s, 9, false, 0},
      {"ab\r\xB0\r"s, 3, true, 0},           // a lead byte before a lone CR
      {"\n\rab\r"s, 0, true, 0},
      {std::string(63, 'a') + "\rb\r\n", 67, false, 0},  // a lone CR at a word's end
      {std::string(63, 'a') + "\r\nb\r\n", 68, false, 0},
      {"ab\r\n\n"s, 4, true, 0},
      {pair + "\r\n" + pair + pair + "\r\n", 10, false, 0},
      {"ab\r\n\xB0\r\nab\r\n"s, 4, true, 0},  // a lead byte at the end of a line
      {"ab\r\n\xA1\x41\r\n"s, 4, true, 0},    // a GbIndex of 0 or less
      {"ab\r\n\xB0\x41\r\n"s, 8, false, 0},   // a low trail that the table has a code for
      {"ab\r\n\xB0"s, 4, false, 0},           // a pair cut by the end of the buffer
      {std::string(63, 'a') + pair + "\r\n", 67, false, 0},  // a pair across 64-byte words
      {"ab\r\n" + std::string(59, 'a') + "\xA1\x41\r\n", 4, true, 0},  // a stop across them
      {std::string(62, 'a') + "\xB0\r\n", 0, true, 0},
      {x600 + "\r\n" + x600 + "\r\nab", 1204, false, 2},
      {std::string(32766, 'y') + "\r\nab\r\n", 32772, false, 1},
      {std::string(32767, 'y') + "\r\nab\r\n", 0, true, 0},
      {"ab\r\n" + std::string(40000, 'y'), 4, true, 0},
      // More lines ended by a CR alone than the copy takes (one in eight
      // bytes, and 64: 564 here): the lines of the blocks within that are
      // taken, 17 of 32 each, and the line after them is for the line rules.
      {Repeat("a\r", 2000) + "x", 17 * 64, true, 0},
      {Repeat("a\r", 20) + Repeat("abcdefgh\r", 60) + "x", 580, false, 0},
  };
  ConvertScratch scratch;
  using Width = LineConverter::ScanWidth;
  const std::pair<Width, const char*> widths[] = {
      {Width::Widest, "widest: "}, {Width::WidestNoExpand, "widest, no expand: "},
      {Width::Wide, "wide: "},     {Width::Narrow, "narrow: "},
      {Width::Scalar, "scalar: "}, {Width::Auto, "auto: "}};
  for (const auto& [width, widthName] : widths)
  for (const Case& c : cases) {
    const LineConverter converter(table, width);
    std::string text = c.text;
    const WholeLines whole =
        converter.ConvertWholeLines(text.data(), text.size(), {32766, 512}, scratch);
    const std::string label = widthName +
                              Hex(c.text.substr(0, 80));
    EXPECT_EQ(whole.size, c.whole) << label;
    EXPECT_EQ(whole.nextNeedsLineRules, c.needsLineRules) << label;
    EXPECT_EQ(scratch.longLines.size(), c.longLines) << label;
    EXPECT_EQ(text.substr(c.whole), c.text.substr(c.whole)) << "the rest stays: " << label;
    std::string expected = c.text.substr(0, c.whole);
    for (std::size_t at = 0; (at = expected.find(pair, at)) != std::string::npos; at += 2) {
      expected.replace(at, 2, code);
    }
    if (c.text.find("\xB0\x41") == std::string::npos) {
      EXPECT_EQ(Hex(text.substr(0, c.whole)), Hex(expected)) << label;
    }
    // Written, each line ends with CR LF.
    const std::string converted = text.substr(0, c.whole);
    std::string written;
    for (std::size_t at = 0; at < converted.size(); ++at) {
      written += converted[at];
      if (converted[at] == '\r' && (at + 1 == converted.size() || converted[at + 1] != '\n')) {
        written += '\n';
      }
    }
    EXPECT_EQ(Hex(std::string(whole.written)), Hex(written)) << label;
  }
}

// Lone CRs at every place of the blocks of 64 bytes, behind CR LF lines or
// not, and texts that stop at every place behind them, with pairs and single
// bytes around them: each width takes the same lines, writes the same bytes
// (those lines with an LF after each lone CR) and lists the same long lines.
// The copy with LFs ends at each place of a block, also in the first and in
// the second half of one.
TEST(ConvertWholeLinesTest, LoneCrsAtEveryPlaceWriteTheSameForEveryWidth) {
  const ReferenceTable table(TableOf(kFullTable));
  std::vector<std::string> texts;
  for (std::size_t place = 0; place < 192; ++place) {
    for (const std::size_t behind : {0, 1, 30, 31, 32, 33, 62, 63, 64, 65, 100}) {
      texts.push_back(std::string(place, 'a') + "\r" + std::string(behind, 'b') + "\rx");
      texts.push_back("ab\r\n" + std::string(place, 'a') + "\r" + std::string(behind, 'b') + "\r");
    }
  }
  std::mt19937 random(64);
  const std::string pieces[] = {"a", "\xB0\xA1", "\r", "\r\n", "\r", "b"};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const std::size_t length = i % 10 == 0 ? 9000 : random() % 400;
    while (text.size() < length) text += pieces[random() % std::size(pieces)];
    texts.push_back(text + "x");
  }
  using Width = LineConverter::ScanWidth;
  ConvertScratch scratch;
  const LineConverter scalar(table, Width::Scalar);
  std::vector<std::pair<Width, LineConverter>> converters;
  for (const Width width : {Width::Widest, Width::WidestNoExpand, Width::Wide, Width::Narrow,
                            Width::Auto}) {
    converters.emplace_back(width, LineConverter(table, width));
  }
  for (const std::string& text : texts) {
    std::string reference = text;
    const WholeLines expected =
        scalar.ConvertWholeLines(reference.data(), reference.size(), {600, 100}, scratch);
    const std::string expectedWritten(expected.written);
    const std::vector<base::LineSpan> expectedLong = scratch.longLines;
    // The scalar twin against the rule: the converted lines, an LF after
    // each lone CR.
    std::string written;
    for (std::size_t at = 0; at < expected.size; ++at) {
      written += reference[at];
      if (reference[at] == '\r' && (at + 1 == expected.size || reference[at + 1] != '\n')) {
        written += '\n';
      }
    }
    ASSERT_EQ(Hex(expectedWritten), Hex(written)) << Hex(text.substr(0, 200));
    for (const auto& [width, converter] : converters) {
      std::string converted = text;
      const WholeLines whole =
          converter.ConvertWholeLines(converted.data(), converted.size(), {600, 100}, scratch);
      const std::string label = std::string(WidthName(width)) + ": " + Hex(text.substr(0, 200));
      ASSERT_EQ(whole.size, expected.size) << label;
      EXPECT_EQ(whole.nextNeedsLineRules, expected.nextNeedsLineRules) << label;
      ASSERT_EQ(Hex(std::string(whole.written)), Hex(expectedWritten)) << label;
      ASSERT_EQ(scratch.longLines.size(), expectedLong.size()) << label;
      for (std::size_t k = 0; k < expectedLong.size(); ++k) {
        EXPECT_EQ(scratch.longLines[k].offset, expectedLong[k].offset) << label;
        EXPECT_EQ(scratch.longLines[k].size, expectedLong[k].size) << label;
      }
    }
  }
}

// Many lines full of pairs, up to the longest line, with CR LF and lone CR
// ends: the pairs of a line wait until its end is seen, across as many
// 64-byte blocks as it spans and around the storage that holds them, and
// every line comes out as the line converter makes it on its own.
TEST(ConvertWholeLinesTest, LongTextsOfLinesUpToTheLongestAgreeWithTheLineConverter) {
  const ReferenceTable table(TableOf(kFullTable));
  std::mt19937 random(17);
  for (const std::size_t longest : {std::size_t{70}, std::size_t{200}, std::size_t{32766}}) {
    std::string text;
    std::vector<std::string> lines;
    while (text.size() < 600 * 1024) {
      std::uniform_int_distribution<std::size_t> lengthOf(0, longest);
      const std::size_t length = random() % 8 == 0 ? longest - random() % 2 : lengthOf(random);
      std::string line;
      while (line.size() < length) {
        if (random() % 4 == 0 || line.size() + 1 == length) {
          line += static_cast<char>('a' + random() % 26);
        } else {
          line += static_cast<char>(0xB0 + random() % 0x28);
          line += static_cast<char>(0xA1 + random() % 0x5E);
        }
      }
      lines.push_back(line);
      text += line + (random() % 3 == 0 ? "\r" : "\r\n");
    }
    text += "x";  // the last line end is known as such
    using Width = LineConverter::ScanWidth;
    for (const Width width : {Width::Widest, Width::WidestNoExpand, Width::Wide,
                              Width::Narrow, Width::Scalar, Width::Auto}) {
      const LineConverter converter(table, width);
      ConvertScratch scratch;
      std::string converted = text;
      const WholeLines whole = converter.ConvertWholeLines(converted.data(), converted.size(),
                                                           {longest, 512}, scratch);
      ASSERT_EQ(whole.size, text.size() - 1) << "longest " << longest;
      EXPECT_FALSE(whole.nextNeedsLineRules);
      std::string expected;
      std::string output;
      for (const std::string& line : lines) {
        converter.Convert(line, output);
        expected += output + "\r\n";
      }
      ASSERT_EQ(std::string(whole.written), expected)
          << "longest " << longest << ", width " << WidthName(width);
    }
  }
}

// Every pair of a lead byte in whole lines, through every scan width, for
// tables that end inside the GB rows, at their end and past the last pair's
// GbIndex: each pair that the rule converts comes out as the rule says
// (those past the table's last code as "??"), among many others and across
// the batches of the replace loop; each pair that stops the run stops the
// whole lines in front of its line.
TEST(ConvertWholeLinesTest, EveryPairAgreesWithTheRuleForEveryTableLength) {
  using Width = LineConverter::ScanWidth;
  for (const int codes : {0, 95, kFullTable, 16383}) {
    const std::string tableString = TableOf(codes);
    const ReferenceTable table(tableString);
    std::string text;
    std::string expected;
    std::vector<std::string> stopping;
    for (int lead = 0xA1; lead <= 0xFF; ++lead) {
      for (int trail = 0x00; trail <= 0xFF; ++trail) {
        if (trail == '\r' || trail == '\n' || trail == 0) continue;  // other shapes
        // A pair between single bytes, then one after a lead byte's pair.
        const std::string line = "a" + Bytes({lead, trail}) + "\xB0\xA1" + Bytes({lead, trail});
        const std::optional<std::string> converted = ModelConvert(tableString, line);
        if (!converted) {
          stopping.push_back(line);
          continue;
        }
        text += line + "\r\n";
        expected += *converted + "\r\n";
      }
    }
    text += "x";
    for (const Width width : {Width::Widest, Width::WidestNoExpand, Width::Wide,
                              Width::Narrow, Width::Scalar, Width::Auto}) {
      const LineConverter converter(table, width);
      ConvertScratch scratch;
      std::string converted = text;
      const WholeLines whole =
          converter.ConvertWholeLines(converted.data(), converted.size(), {32766, 512}, scratch);
      const std::string label =
          std::to_string(codes) + " codes, width " + WidthName(width);
      ASSERT_EQ(whole.size, text.size() - 1) << label;
      ASSERT_EQ(Hex(std::string(whole.written)), Hex(expected)) << label;
      for (const std::string& line : stopping) {
        std::string stopped = "ab\r\n" + line + "\r\ncd\r\n";
        const WholeLines cut =
            converter.ConvertWholeLines(stopped.data(), stopped.size(), {32766, 512}, scratch);
        EXPECT_EQ(cut.size, 4u) << label << ": " << Hex(line);
        EXPECT_TRUE(cut.nextNeedsLineRules) << label << ": " << Hex(line);
        EXPECT_EQ(stopped.substr(4), line + "\r\ncd\r\n") << label << ": " << Hex(line);
      }
    }
  }
}

}  // namespace
}  // namespace run
