// A small program for the keyboard tests: builds the run's objects as
// quilmar does, clears the screen, asks one AskText per argument (the
// argument is the prompt; "Name? " three times without arguments) and
// writes each answer between brackets on a line of its own. It starts and
// ends through the same program shell as quilmar.

#include <optional>
#include <string>
#include <vector>

#include "run/program.h"
#include "run/runtime.h"

int main(int argc, char** argv) {
  std::vector<std::string> prompts(argv + 1, argv + argc);
  if (prompts.empty()) prompts.assign(3, "Name? ");

  return run::RunProgram([&](run::Runtime& runtime) {
    runtime.console.ClearScreen();
    for (const std::string& prompt : prompts) {
      std::optional<std::string> answer = runtime.keyboard.AskText(runtime.console, prompt);
      if (!answer) run::BreakStop(runtime);
      runtime.console.WriteLine("[" + *answer + "]");
    }
    run::NormalEnd(runtime);
  });
}
