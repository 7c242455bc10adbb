/*
 * Writes texts, lines and numbers to standard output by an 80-column fit rule. WriteLine and
 * WriteNumber go through WriteText, which keeps `column_`, the state they share.
 */
#include "textio/console.h"

#include "host/posix_terminal.h"
#include "textio/runtime_error.h"

namespace textio {

namespace {
constexpr int kWidth = 80;
}

std::string RepeatChar(int count, std::string_view text) {
  if (text.empty() || count < 0) RaiseError(error::kIllegalFunctionCall);
  return std::string(static_cast<std::size_t>(count), text[0]);
}

Console::Console(bool stdoutIsConsole, int terminalFd)
    : stdoutIsConsole_(stdoutIsConsole), terminalFd_(terminalFd) {}

Console::~Console() = default;

void Console::ClearScreen() { column_ = 1; }

void Console::WriteText(std::string_view text) {
  // At column 75, 6 cells are left: 6 bytes still fit, 7 start a new line. At column 1 a text of
  // any length is written as it is.
  int used = column_ - 1;
  if (kWidth - used < static_cast<int>(text.size()) && used != 0) {
    host::WriteAll(host::kStandardOutput, "\r\n");
    column_ = 1;
  }
  host::WriteAll(host::kStandardOutput, text);
  column_ += static_cast<int>(text.size());
}

void Console::WriteLine(std::string_view text) {
  WriteText(text);
  host::WriteAll(host::kStandardOutput, "\r\n");
  column_ = 1;
}

void Console::WriteNumber(long value) {
  // 42 becomes " 42 " and -7 becomes "-7 ".
  std::string text = value < 0 ? "-" : " ";
  text += std::to_string(value < 0 ? -value : value);
  text += ' ';
  WriteText(text);
}

void Console::WriteStandardOutput(std::string_view bytes) {
  host::WriteAll(host::kStandardOutput, bytes);  // A report that cannot be written is lost.
}

void Console::Finish() {}

}  // namespace textio
