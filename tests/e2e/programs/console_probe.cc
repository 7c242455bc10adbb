// A small program for the terminal tests: builds the console as quilmar does
// and writes enough lines to scroll the text area, then one line of bytes
// that a terminal would take as controls, shown as their glyphs.

#include "console/console.h"
#include "host/posix_terminal.h"

int main() {
  bool stdoutIsConsole = host::IsTerminal(host::kStandardOutput);
  int terminal = host::OpenControllingTerminal();
  {
    console::Console console(stdoutIsConsole, terminal);
    console.ClearScreen();
    for (int line = 1; line <= 30; ++line) {
      console.WriteText("line");
      console.WriteNumber(line);
      console.WriteLine("");
    }
    console.WriteLine("\x01\x1b[2J\x9b\xb0\x7f\x1b]0;title\x07.");
    console.Finish();
  }
  host::RestoreTerminalForExit();
  return 0;
}
