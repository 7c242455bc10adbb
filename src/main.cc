// quilmar: converts GB-coded Chinese text files into Big5 through the
// reference table "GB-BIG5.TAB". Builds the run's objects, runs the driver,
// and is the only place that catches a RuntimeError.

#include <exception>
#include <new>

#include "host/posix_file.h"
#include "host/posix_terminal.h"
#include "run/run_driver.h"
#include "textio/runtime.h"

int main() {
  int terminal = -1;
  textio::StopState stop = textio::StartUp(terminal);

  textio::Console console(stop.stdoutIsConsole, terminal);
  textio::Keyboard keyboard(stop.stdinIsConsole, host::kStandardInput);
  textio::ChannelTable channels(host::PosixFileSystem(), {&console, &keyboard});
  textio::Runtime runtime{stop, channels, console, keyboard};

  int status = 0;
  try {
    run::RunDriver(runtime).Run();
  } catch (const textio::RunEnded& end) {
    status = end.status;
  } catch (const textio::RuntimeError& error) {
    status = textio::ErrorStop(runtime, error);
  } catch (const std::bad_alloc&) {
    status = textio::ErrorStop(
        runtime, textio::RuntimeError(textio::error::kOutOfStringSpace,
                                      textio::CodeLocation::From(std::source_location::current())));
  } catch (const std::exception&) {
    // A failure of the program itself: still closes every channel and restores the terminal.
    status = textio::ErrorStop(
        runtime, textio::RuntimeError(textio::error::kInternalError,
                                      textio::CodeLocation::From(std::source_location::current())));
  }
  console.Finish();
  host::RestoreTerminal();
  return status;
}
