#include "textio/keyboard.h"

#include "host/posix_terminal.h"
#include "textio/runtime.h"

namespace textio {

Keyboard::Keyboard(bool stdinIsConsole, int terminalFd)
    : stdinIsConsole_(stdinIsConsole), terminalFd_(terminalFd) {}

Keyboard::~Keyboard() = default;

std::string Keyboard::AskText(Runtime& runtime, std::string_view prompt) {
  runtime.console.WriteStandardOutput(prompt);
  std::string line;
  char byte;
  for (;;) {
    long got = host::ReadSome(host::kStandardInput, &byte, 1);
    if (got <= 0) RaiseError(error::kInputPastEnd);
    if (byte == '\r') break;
    if (byte != '\n') line += byte;
  }
  return line;
}

void Keyboard::FlushTypeAhead() {
  if (stdinIsConsole_) host::FlushInput(host::kStandardInput);
}

void Keyboard::ReadKeyNoEcho() {
  char byte;
  if (stdinIsConsole_) host::ReadSome(host::kStandardInput, &byte, 1);
}

}  // namespace textio
