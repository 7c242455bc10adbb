#ifndef QUILMAR_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define QUILMAR_TESTS_FUZZ_FUZZ_SUPPORT_H_

// What every harness shares: the way a finding is reported, the check that a
// stop carries a code of the error table, and a working folder in memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/runtime_error.h"
#include "support/fake_file_system.h"

namespace fuzz {

// Reports a finding on standard error and aborts, so libFuzzer keeps the input.
[[noreturn]] void Finding(std::string_view what, std::string_view detail = {});

// Aborts when `error` carries a code without a row of its own in the error table.
void CheckErrorCode(const base::RuntimeError& error);

// Runs `step`. Returns true when it completes, false when it stops with a
// RuntimeError whose code is in the error table; any other code is a finding.
// Every other exception escapes, and libFuzzer reports it.
template <typename Step>
bool RunGuarded(Step&& step) {
  try {
    step();
    return true;
  } catch (const base::RuntimeError& error) {
    CheckErrorCode(error);
    return false;
  }
}

// The working folder of every harness: /FUZZ/WORK in an in-memory file system.
inline constexpr const char* kWorkFolder = "/FUZZ/WORK";

// A fresh in-memory file system whose working directory is kWorkFolder.
void PrepareFiles(testing_support::FakeFileSystem& files);

// The bytes as a string.
inline std::string Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A model of the item reader over a whole file, written from the item rules
// for the harnesses to compare against: the text ends at the first 0x1A; an
// item is collected (blanks skipped in front, quoted or plain, up to a comma,
// a CR with the LF after it, or the end) and its value cut out (leading
// blanks, tabs and LFs skipped; a quoted value up to the next quote; a plain
// one up to a comma, without trailing blanks).
class ItemModel {
 public:
  explicit ItemModel(std::string_view file);

  // What AtEndOfFile says before the next read.
  bool AtEnd() const { return at_ >= text_.size(); }
  // Reads the next item's value. Returns 0, or the error code of the stop:
  // 62 when only blanks or nothing remain, 5 for 32,767 collected bytes or more.
  int ReadItem(std::string& value);

 private:
  int Next();  // the next byte, or -1 at the end
  void Unread() { --at_; }
  void AfterLineEnd();

  std::string text_;
  std::size_t at_ = 0;
};

}  // namespace fuzz

#endif  // QUILMAR_TESTS_FUZZ_FUZZ_SUPPORT_H_
