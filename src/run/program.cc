#include "run/program.h"

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "base/runtime_error.h"
#include "channels/file_channel.h"
#include "channels/listing_cache.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "host/posix_file_system.h"
#include "host/posix_terminal.h"
#include "host/terminal_output.h"
#include "host/signals.h"

namespace run {

namespace error = base::error;

namespace {

// The error stop of a run whose objects could not be built: nothing has been
// drawn and no channel is open, so the report goes straight to standard
// output and the exit prompt reads its key from the terminal itself.
int StopBeforeTheRun(const StopState& stop, const base::RuntimeError& error) {
  host::WriteAll(host::kStandardOutput, base::ReportLineText(error).view());
  if (stop.stdinIsConsole && stop.stdoutIsConsole) {
    host::WriteAll(host::kStandardOutput, "\r\nHit any key to return to system");
    host::Pause(kExitPromptPauseMs);
    host::FlushInput(host::kStandardInput);
    char key;
    host::ReadSome(host::kStandardInput, &key, 1);
    host::FlushInput(host::kStandardInput);
    host::WriteAll(host::kStandardOutput, "\r\n");
  }
  return kErrorStatus;
}

base::CodeLocation Here(base::SourceLocation where = base::SourceLocation::current()) {
  return base::CodeLocation::From(where);
}

// What the new-handler needs, which takes no argument: the one piece of
// state of the run that is global outside host/. Set and cleared by
// RunProgram alone, on the run's thread.
struct OutOfMemoryState {
  // Memory held back for the stop of a run that runs out of it. The
  // new-handler gives it back before it throws, so that the exception, the
  // report and the last drawing can still be had.
  void* reserve = nullptr;
  // Set while the run's objects are being built; then an exhausted heap with
  // no reserve left to throw with ends the run in place.
  const StopState* buildingStop = nullptr;
};
constexpr std::size_t kReserveSize = 64 * 1024;
OutOfMemoryState outOfMemory;

void OnOutOfMemory() {
  if (outOfMemory.reserve != nullptr) {
    std::free(outOfMemory.reserve);
    outOfMemory.reserve = nullptr;
    throw std::bad_alloc();
  }
  if (outOfMemory.buildingStop != nullptr) {
    // Not even the exception could be had: the stop happens here.
    int status = StopBeforeTheRun(*outOfMemory.buildingStop,
                                  base::RuntimeError(error::kOutOfStringSpace, Here()));
    host::RestoreTerminalForExit();
    std::_Exit(status);
  }
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// What the run does for the signals its thread serves. The channels and the
// console are the run's (built and destroyed by RunProgram around it).
class RunSignals final : public host::SignalClient {
 public:
  RunSignals(std::optional<console::Console>& console,
             std::optional<channels::ChannelTable>& channels)
      : console_(console), channels_(channels) {}

  // The only place that closes the channels for an ending signal. A close
  // that fails (the rest of a target that a full disk does not take) is
  // reported, so that a cut target is never passed over in silence; the
  // report goes straight to standard output, since the console may be the
  // very thing whose wait the signal ended. A wait in here that cannot go
  // on ends the process at once.
  void CloseForEnding() noexcept override {
    if (!channels_) return;
    try {
      channels_->CloseAllChannels([](int code) {
        host::WriteAll(host::kStandardOutput,
                       base::ReportLineText(base::RuntimeError(code, Here())).view());
      });
    } catch (...) {
      // Out of memory while closing: what is closed stays closed.
    }
  }

  void ShowTerminal() override {
    if (console_) console_->Present();
  }

 private:
  std::optional<console::Console>& console_;
  std::optional<channels::ChannelTable>& channels_;
};

}  // namespace

int RunProgram(const std::function<void(Runtime&)>& body) {
  int terminal = -1;
  bool dumbTerminal = false;
  StopState stop = StartUp(terminal, dumbTerminal);

  // Built inside the catch, so that a run that cannot have its objects still
  // ends through an error stop.
  std::optional<console::Console> console;
  std::optional<console::Keyboard> keyboard;
  std::optional<channels::ListingCache> files;
  std::optional<channels::ChannelTable> channels;
  std::optional<Runtime> runtime;
  auto stopWith = [&](const base::RuntimeError& error) {
    return runtime ? ErrorStop(*runtime, error) : StopBeforeTheRun(stop, error);
  };

  RunSignals signals(console, channels);
  outOfMemory.reserve = std::malloc(kReserveSize);
  outOfMemory.buildingStop = &stop;
  host::SetSignalClient(&signals);
  std::new_handler previousHandler = std::set_new_handler(OnOutOfMemory);

  int status = 0;
  try {
    console.emplace(stop.stdoutIsConsole, terminal, dumbTerminal);
    keyboard.emplace(stop.stdinIsConsole, host::kStandardInput);
    files.emplace(host::PosixFileSystem());
    channels.emplace(*files, channels::DeviceContext{.screen = &console->screenDevice(),
                                                     .console = &console->consoleDevice(),
                                                     .terminal = &console->terminalDevice()},
                     &*files);
    runtime.emplace(Runtime{stop, *channels, *console, *keyboard});
    outOfMemory.buildingStop = nullptr;
    body(*runtime);
  } catch (const RunEnded& end) {
    status = end.status;
  } catch (const base::RuntimeError& error) {
    status = stopWith(error);
  } catch (const std::bad_alloc&) {
    status = stopWith(base::RuntimeError(error::kOutOfStringSpace, Here()));
  } catch (const std::exception&) {
    // A failure of the program itself: still closes every channel and restores the terminal.
    status = stopWith(base::RuntimeError(error::kInternalError, Here()));
  }
  outOfMemory.buildingStop = nullptr;
  if (console) console->Finish();
  host::RestoreTerminalForExit();
  // The way out has written its report and closed every channel: an ending
  // signal that came meanwhile ends the process now, by that signal.
  host::SetSignalClient(nullptr);
  if (host::EndingSignalPending()) host::EndBySignal();
  std::set_new_handler(previousHandler);
  std::free(outOfMemory.reserve);
  outOfMemory.reserve = nullptr;
  return status;
}

}  // namespace run
