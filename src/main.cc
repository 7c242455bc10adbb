// quilmar: converts GB-coded Chinese text files into Big5 through the
// reference table "GB-BIG5.TAB". The run is the driver's; the program shell
// builds its objects and ends it. A word after the program's name never
// starts a run: --help and --version answer, anything else is refused, and
// in every case nothing in the folder or on the terminal is touched.

#include <string>
#include <string_view>

#include "host/posix_terminal.h"
#include "host/terminal_output.h"
#include "run/program.h"
#include "run/run_driver.h"

namespace {

constexpr int kUsageStatus = 2;  // a word the program does not take
constexpr int kWriteFailureStatus = 1;
constexpr int kStandardError = 2;

constexpr std::string_view kUsage =
    "Usage: quilmar\n"
    "       quilmar --help | --version\n"
    "\n"
    "Converts Chinese text files from the GB code (GB2312) into Big5, through the\n"
    "reference table GB-BIG5.TAB in the current folder. The jobs, pairs of a source\n"
    "and a target file name, come from the job list QUILMAR.FIL in the current\n"
    "folder, or, when it is missing or empty, from a dialog on the terminal (the\n"
    "answer 0 ends it). Sources, job lists and answers piped into the dialog need\n"
    "DOS line ends (CR LF): sed 's/$/\\r/' adds them.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The manual page tells the rest: man quilmar once installed, or\n"
    "man -l man/quilmar.1 in the source tree.\n";

// `word` with every byte that is no printable ASCII shown as \xNN, so that a
// refused argument cannot act on the terminal that shows the message.
std::string Printable(std::string_view word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : word) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// Answers the words after the program's name. Returns the exit status.
int AnswerArguments(int argc, char** argv) {
  std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "--version")) {
    std::string text = first == "--help" ? std::string(kUsage)
                                         : std::string("quilmar " QUILMAR_VERSION "\n");
    if (host::WriteAll(host::kStandardOutput, text)) return 0;
    host::WriteAll(kStandardError, "quilmar: cannot write to standard output\n");
    return kWriteFailureStatus;
  }
  std::string_view refused = first;
  if (first == "--help" || first == "--version") refused = argv[2];
  host::WriteAll(kStandardError, "quilmar: unknown argument '" + Printable(refused) +
                                     "' (quilmar takes none); see quilmar --help\n");
  return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return AnswerArguments(argc, argv);
  return run::RunProgram([](run::Runtime& runtime) { run::RunDriver(runtime).Run(); });
}
