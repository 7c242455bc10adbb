#include "run/program.h"

#include <exception>
#include <new>
#include <source_location>

#include "base/runtime_error.h"
#include "channels/file_channel.h"
#include "channels/file_names.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "host/posix_file_system.h"
#include "host/posix_terminal.h"

namespace run {

int RunProgram(const std::function<void(Runtime&)>& body) {
  int terminal = -1;
  StopState stop = StartUp(terminal);

  console::Console console(stop.stdoutIsConsole, terminal);
  console::Keyboard keyboard(stop.stdinIsConsole, host::kStandardInput);
  channels::ListingCache files(host::PosixFileSystem());
  channels::ChannelTable channels(files, {&console.screenDevice(), &console.consoleDevice()});
  Runtime runtime{stop, channels, console, keyboard};

  int status = 0;
  try {
    body(runtime);
  } catch (const RunEnded& end) {
    status = end.status;
  } catch (const base::RuntimeError& error) {
    status = ErrorStop(runtime, error);
  } catch (const std::bad_alloc&) {
    status = ErrorStop(runtime, base::RuntimeError(base::error::kOutOfStringSpace,
                                                   base::CodeLocation::From(
                                                       std::source_location::current())));
  } catch (const std::exception&) {
    // A failure of the program itself: still closes every channel and restores the terminal.
    status = ErrorStop(runtime, base::RuntimeError(base::error::kInternalError,
                                                   base::CodeLocation::From(
                                                       std::source_location::current())));
  }
  console.Finish();
  host::RestoreTerminal();
  return status;
}

}  // namespace run
