// Fuzzes the item reader and the table loader: the input is the whole
// "GB-BIG5.TAB", read through an Input channel into a ReferenceTable.
//
// Checks: no crash, no sanitizer report, no hang; a stop carries a code of
// the error table; a loaded TableString is a blank and 2 bytes per code,
// within 32,767 bytes; lookups of the last code and one beyond behave; and
// the codes, or the code of the stop, are those that a model of the item and
// code rules gives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "channels/file_channel.h"
#include "fuzz/fuzz_support.h"
#include "run/table_loader.h"

namespace {

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 2 bytes of a code item by the table rule: the last 2 characters joined
// before the first 2, a hex number read from the start of that (an optional
// sign, then hex digits, nothing skipped), 16 bits, low byte first. Returns
// 13 when reading stops at "@", else 0; `settled` is false for a sign with no
// digit after it, whose code may be any fixed 2 bytes.
int ModelCode(const std::string& item, std::string& code, bool& settled) {
  std::string right = item.size() < 2 ? item : item.substr(item.size() - 2);
  std::string left = item.substr(0, 2);
  std::string joined = right + left;
  std::size_t at = 0;
  bool sign = !joined.empty() && (joined[0] == '+' || joined[0] == '-');
  bool negative = sign && joined[0] == '-';
  if (sign) at = 1;
  unsigned value = 0;
  std::size_t digits = 0;
  while (at < joined.size() && HexValue(static_cast<unsigned char>(joined[at])) >= 0) {
    value = value * 16 + static_cast<unsigned>(HexValue(static_cast<unsigned char>(joined[at])));
    ++at;
    ++digits;
  }
  if (at < joined.size() && joined[at] == '@') return 13;
  settled = !(sign && digits == 0);
  unsigned v = (negative ? 0x10000u - value : value) & 0xFFFFu;
  code.assign({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
  return 0;
}

// The TableString the file gives, or the error code that stops the load.
// `unsettled[k]` marks code k + 1 as one whose bytes are not settled.
int ModelTable(const std::string& file, std::string& tableString, std::vector<bool>& unsettled) {
  fuzz::ItemModel items(file);
  std::string codes;
  while (!items.AtEnd()) {
    std::string item;
    if (int code = items.ReadItem(item)) return code;
    std::string bytes;
    bool settled = true;
    if (int code = ModelCode(item, bytes, settled)) return code;
    if (1 + codes.size() + 2 > 32767) return 5;
    codes += bytes;
    unsettled.push_back(!settled);
  }
  tableString = " " + codes;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = fuzz::Bytes(data, size);
  testing_support::FakeFileSystem files;
  fuzz::PrepareFiles(files);
  files.AddFile("GB-BIG5.TAB", file);

  channels::ChannelTable channels(files);
  run::ReferenceTable table;
  int stopCode = 0;
  try {
    channels.OpenChannel("GB-BIG5.TAB", 2, base::OpenMode::Input);
    table = run::LoadReferenceTable(channels, 2);
    channels.CloseChannels({2});
  } catch (const base::RuntimeError& error) {
    fuzz::CheckErrorCode(error);
    stopCode = error.code;
  }
  channels.CloseAllChannels([](int code) {
    if (!base::HasErrorMessage(code)) fuzz::Finding("closing failed with an unknown code");
  });
  if (files.Content("GB-BIG5.TAB") != file) fuzz::Finding("loading changed the table file");

  std::string expected;
  std::vector<bool> unsettled;
  const int modelCode = ModelTable(file, expected, unsettled);
  if (stopCode != modelCode) {
    fuzz::Finding("the load stopped with " + std::to_string(stopCode) + " where the rules give " +
                  std::to_string(modelCode));
  }
  if (stopCode != 0) return 0;

  const std::string& tableString = table.tableString();
  if (tableString.empty() || tableString[0] != ' ' || tableString.size() % 2 != 1) {
    fuzz::Finding("TableString is not a blank and 2 bytes per code", tableString.substr(0, 64));
  }
  if (tableString.size() > 32767) fuzz::Finding("TableString beyond 32,767 bytes");
  const int codes = static_cast<int>(tableString.size() / 2);
  if (codes > 0 && table.Lookup(codes) != std::string_view(tableString).substr(2 * codes - 1, 2)) {
    fuzz::Finding("lookup of the last code");
  }
  if (!table.Lookup(codes + 1).empty()) fuzz::Finding("lookup beyond the last code is not empty");

  if (tableString.size() != expected.size()) {
    fuzz::Finding("TableString of another length than the items give",
                  std::to_string(tableString.size()) + " not " + std::to_string(expected.size()));
  }
  for (std::size_t k = 0; k < unsettled.size(); ++k) {
    if (!unsettled[k] && tableString.compare(1 + 2 * k, 2, expected, 1 + 2 * k, 2) != 0) {
      fuzz::Finding("code " + std::to_string(k + 1) + " differs from the item rule",
                    tableString.substr(1 + 2 * k, 2) + " not " + expected.substr(1 + 2 * k, 2));
    }
  }
  return 0;
}
