/*
 * Gives the fuzz harnesses their failure report and a model reading of item files. A failed check
 * ends in Finding, which aborts, so no caller handles a return from it. ItemModel keeps one
 * position in its own copy of the text, and each ReadItem goes on where the last one stopped.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "support/texts.h"

namespace fuzz {

void Finding(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\n==== FINDING: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::string text = testing_support::Escaped(detail);
    std::fprintf(stderr, "     %s\n", text.c_str());
  }
  std::abort();
}

void CheckErrorCode(const base::RuntimeError& error) {
  if (!base::HasErrorMessage(error.code)) {
    Finding("RuntimeError with a code outside the error table",
            "code " + std::to_string(error.code));
  }
}

void PrepareFiles(testing_support::FakeFileSystem& files) {
  files.AddDirectory(kWorkFolder);
  files.SetWorkingDirectory(kWorkFolder);
}

ItemModel::ItemModel(std::string_view file) : text_(file.substr(0, file.find('\x1A'))) {}

int ItemModel::Next() {
  if (at_ >= text_.size()) return -1;
  return static_cast<unsigned char>(text_[at_++]);
}

void ItemModel::AfterLineEnd() {
  int c = Next();
  // Next does not advance at the end, so only a byte really read may be put back.
  if (c >= 0 && c != '\n') Unread();
}

int ItemModel::ReadItem(std::string& value) {
  int c = Next();
  while (c == ' ') c = Next();
  if (c < 0) return 62;

  std::string collected;
  if (c == '"') {
    collected += '"';
    for (c = Next(); c >= 0 && c != '"'; c = Next()) {
      if (c != 0) collected += static_cast<char>(c);
    }
    do {
      c = Next();
    } while (c == ' ');
    if (c == '\r') {
      AfterLineEnd();
    } else if (c >= 0 && c != ',') {
      // The byte begins the next item: "A"B gives A, then B.
      Unread();
    }
  } else {
    for (;;) {
      if (c == '\r') {
        AfterLineEnd();
        break;
      }
      if (c == '\n') {  // LFs are dropped, and one CR right after them too
        do {
          c = Next();
        } while (c == '\n');
        // This CR does not end the item: A, LF, CR, B is collected as AB.
        if (c == '\r') c = Next();
        continue;
      }
      if (c < 0 || c == ',') break;
      if (c != 0) collected += static_cast<char>(c);
      c = Next();
    }
  }
  // An opening quote counts, so 32,766 nonzero bytes after it already give 5; dropped zero bytes
  // do not count.
  if (collected.size() >= 32767) return 5;

  std::size_t i = collected.find_first_not_of(std::string_view(" \t\n", 3));
  if (i == std::string::npos) i = collected.size();
  // A quote behind a tab was collected as plain text, where a comma still ends the item: tab,
  // "a,b" gives a.
  if (i < collected.size() && collected[i] == '"') {
    std::size_t close = collected.find('"', i + 1);
    value = collected.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
  } else {
    std::size_t comma = collected.find(',', i);
    value = collected.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
    while (!value.empty() && value.back() == ' ') value.pop_back();
  }
  return 0;
}

}  // namespace fuzz
