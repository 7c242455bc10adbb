// A small program for the keyboard tests: builds the run's objects as
// quilmar does, clears the screen, asks one AskText per argument (the
// argument is the prompt; "Name? " three times without arguments) and
// writes each answer between brackets on a line of its own. It ends as
// quilmar does: normally with status 0, through the error stop with 255, or
// through the break stop.

#include <new>
#include <string>
#include <vector>

#include "host/posix_file.h"
#include "host/posix_terminal.h"
#include "textio/runtime.h"

int main(int argc, char** argv) {
  std::vector<std::string> prompts(argv + 1, argv + argc);
  if (prompts.empty()) prompts.assign(3, "Name? ");

  int terminal = -1;
  textio::StopState stop = textio::StartUp(terminal);

  textio::Console console(stop.stdoutIsConsole, terminal);
  textio::Keyboard keyboard(stop.stdinIsConsole, host::kStandardInput);
  textio::ChannelTable channels(host::PosixFileSystem(), {&console, &keyboard});
  textio::Runtime runtime{stop, channels, console, keyboard};

  int status = 0;
  try {
    console.ClearScreen();
    for (const std::string& prompt : prompts) {
      std::string answer = keyboard.AskText(runtime, prompt);
      console.WriteLine("[" + answer + "]");
    }
    textio::NormalEnd(runtime);
  } catch (const textio::RunEnded& end) {
    status = end.status;
  } catch (const textio::RuntimeError& error) {
    status = textio::ErrorStop(runtime, error);
  }
  console.Finish();
  host::RestoreTerminal();
  return status;
}
