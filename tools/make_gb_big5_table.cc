// make_gb_big5_table: writes the reference table "GB-BIG5.TAB" as the C
// library's iconv(3) converts GB2312 into BIG5. One item per GB code, rows
// 0xA1 to 0xF7, trail bytes 0xA1 to 0xFE in this order (8,178 items), each
// four upper-case hex digits of the Big5 code, first byte first, and CR LF.
//
//   make_gb_big5_table [FILE]      (no FILE: the table goes to standard output)
//
// A GB code that the converter refuses as having no Big5 character (EILSEQ:
// the unassigned GB cells, and assigned characters outside BIG5) gets the
// placeholder A1BC, the white square of Big5. Any other answer, or a
// converter that cannot be opened, stops the tool with a message and status 1.

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "gb_code_answer.h"

namespace tools {
namespace {

constexpr unsigned char kFirstLead = 0xA1;
constexpr unsigned char kLastLead = 0xF7;
constexpr unsigned char kFirstTrail = 0xA1;
constexpr unsigned char kLastTrail = 0xFE;
constexpr const char* kPlaceholder = "A1BC";
constexpr const char* kToolName = "make_gb_big5_table";

struct Counts {
  int converted = 0;
  int placeholders = 0;
};

void Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kToolName, message.c_str());
}

std::string HexCode(unsigned char first, unsigned char second) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X", first, second);
  return text;
}

// Converts one GB code into `item`. Returns false (after a message) when the
// converter answers anything but 2 bytes or a refusal of the character.
bool ConvertCode(iconv_t converter, unsigned char lead, unsigned char trail, std::string& item,
                 Counts& counts) {
  const tools::GbCodeAnswer answer = tools::AskForCode(converter, lead, trail);
  if (answer.error == EILSEQ && !answer.whole && answer.bytes.empty()) {
    item = kPlaceholder;
    ++counts.placeholders;
    return true;
  }
  if (answer.error != 0) {
    Fail("GB code " + HexCode(lead, trail) +
         ": the converter failed: " + std::strerror(answer.error));
    return false;
  }
  if (!answer.whole || answer.bytes.size() != 2) {
    Fail("GB code " + HexCode(lead, trail) + ": the converter gave " +
         std::to_string(answer.bytes.size()) + " bytes instead of 2");
    return false;
  }
  item = HexCode(static_cast<unsigned char>(answer.bytes[0]),
                 static_cast<unsigned char>(answer.bytes[1]));
  ++counts.converted;
  return true;
}

int Run(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [FILE]\n", kToolName);
    return 2;
  }
  iconv_t converter = iconv_open("BIG5", "GB2312");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    Fail(std::string("the C library cannot convert GB2312 into BIG5: ") + std::strerror(errno));
    return 1;
  }
  std::string table;
  std::string item;
  Counts counts;
  bool ok = true;
  for (int lead = kFirstLead; ok && lead <= kLastLead; ++lead) {
    for (int trail = kFirstTrail; ok && trail <= kLastTrail; ++trail) {
      ok = ConvertCode(converter, static_cast<unsigned char>(lead),
                       static_cast<unsigned char>(trail), item, counts);
      table += item;
      table += "\r\n";
    }
  }
  iconv_close(converter);
  if (!ok) return 1;

  const char* name = argc == 2 ? argv[1] : nullptr;
  std::FILE* file = name != nullptr ? std::fopen(name, "wb") : stdout;
  if (file == nullptr) {
    Fail(std::string("cannot create ") + name + ": " + std::strerror(errno));
    return 1;
  }
  bool written = std::fwrite(table.data(), 1, table.size(), file) == table.size();
  written = (name != nullptr ? std::fclose(file) : std::fflush(file)) == 0 && written;
  if (!written) {
    Fail(std::string("cannot write ") + (name != nullptr ? name : "standard output") + ": " +
         std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "%s: %d codes, %d converted, %d without a Big5 character (as %s)\n",
               kToolName, counts.converted + counts.placeholders, counts.converted,
               counts.placeholders, kPlaceholder);
  return 0;
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) { return tools::Run(argc, argv); }
