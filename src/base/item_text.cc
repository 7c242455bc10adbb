#include "base/item_text.h"

#include <cstddef>

namespace base {

namespace {

bool IsSeparatorSpace(char c) { return c == kBlank || c == kTab || c == kLineFeed; }

std::size_t SkipSeparatorSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSeparatorSpace(text[at])) ++at;
  return at;
}

// The index of the first `byte` in `text` at or after `at`, or the size.
// Items are short, so a plain loop beats a library search here.
std::size_t FindByte(std::string_view text, std::size_t at, char byte) {
  while (at < text.size() && text[at] != byte) ++at;
  return at;
}

}  // namespace

ExtractedItem ExtractItem(std::string_view text) {
  std::size_t at = SkipSeparatorSpace(text, 0);
  std::string_view value;
  if (at < text.size() && text[at] == kQuote) {
    const std::size_t start = at + 1;
    const std::size_t close = FindByte(text, start, kQuote);
    value = text.substr(start, close - start);
    at = close < text.size() ? close + 1 : close;
  } else {
    const std::size_t end = FindByte(text, at, kComma);
    value = text.substr(at, end - at);
    while (!value.empty() && value.back() == kBlank) value.remove_suffix(1);
    at = end;
  }
  at = SkipSeparatorSpace(text, at);
  if (at >= text.size()) return {value, true, '\0'};
  return {value, false, text[at]};
}

}  // namespace base
