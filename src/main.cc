// quilmar: converts GB-coded Chinese text files into Big5 through the
// reference table "GB-BIG5.TAB". The run is the driver's; the program shell
// builds its objects and ends it.

#include "run/program.h"
#include "run/run_driver.h"

int main() {
  return run::RunProgram([](run::Runtime& runtime) { run::RunDriver(runtime).Run(); });
}
