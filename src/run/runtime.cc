/*
 * Prepares the terminal for a run and carries out its endings. StartUp fills the StopState that
 * the endings read through Runtime. NormalEnd and BreakStop throw RunEnded, whose status
 * RunProgram returns; ErrorStop returns the status itself, being called from RunProgram's catch
 * handlers.
 */
#include "run/runtime.h"

#include "host/posix_terminal.h"
#include "host/signals.h"

namespace run {

StopState StartUp(int& terminalFd, bool& dumbTerminal) {
  // Comes before the terminal is opened, since a new descriptor takes the lowest free number,
  // which could otherwise be 0, 1 or 2.
  host::OpenMissingStandardStreams();
  StopState stop;
  dumbTerminal = host::IsDumbTerminal();
  stop.stdinIsConsole = host::IsTerminal(host::kStandardInput);
  stop.stdoutIsConsole = host::IsTerminal(host::kStandardOutput);
  host::InstallRunSignals();
  if (stop.stdinIsConsole) host::EnterRunMode(host::kStandardInput, dumbTerminal);
  terminalFd = host::OpenControllingTerminal();
  return stop;
}

void NormalEnd(Runtime& runtime) {
  runtime.channels.CloseAllChannels();
  throw RunEnded{runtime.stop.exitStatus};
}

void BreakStop(Runtime& runtime) {
  runtime.keyboard.FlushTypeAhead();
  runtime.stop.pendingStop = kBreakStop;
  runtime.console.WriteStopText("*Break*");
  runtime.channels.CloseAllChannels();
  ExitPrompt(runtime);
  throw RunEnded{runtime.stop.exitStatus};
}

int ErrorStop(Runtime& runtime, const base::RuntimeError& error) {
  runtime.stop.pendingStop = error.code;
  runtime.stop.exitStatus = kErrorStatus;
  runtime.console.WriteStopText(base::ReportLine(error));
  // A failed close is reported at the location of the error that stopped the run.
  runtime.channels.CloseAllChannels([&](int code) {
    runtime.console.WriteStopText(base::ReportLine(base::RuntimeError(code, error.location)));
  });
  ExitPrompt(runtime);
  return runtime.stop.exitStatus;
}

void ExitPrompt(Runtime& runtime) {
  const StopState& stop = runtime.stop;
  if (stop.pendingStop == 0 || !stop.stdinIsConsole || !stop.stdoutIsConsole) return;
  runtime.console.WriteStopText("\r\nHit any key to return to system");
  host::Pause(kExitPromptPauseMs);
  // Drops keys hit during the pause, so that only a later one answers the prompt.
  runtime.keyboard.FlushTypeAhead();
  runtime.keyboard.ReadKeyNoEcho();
  runtime.keyboard.FlushTypeAhead();
  runtime.console.WriteStopText("\r\n");
}

}  // namespace run
