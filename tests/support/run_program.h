#ifndef QUILMAR_TESTS_SUPPORT_RUN_PROGRAM_H_
#define QUILMAR_TESTS_SUPPORT_RUN_PROGRAM_H_

// Runs the built program (or another one) the way the end-to-end tests need
// it: in a fresh temporary folder, in a session of its own with no terminal,
// standard input from given bytes, both output streams collected, with
// optional resource limits, dropped privileges and a signal sent on cue.
//
//   RunFolder folder;
//   folder.WriteFile("GB-BIG5.TAB", "A4A1\r\n");
//   RunResult result = folder.Run({.input = "a.txt\r\nb.txt\r\n0\r\n"});
//   EXPECT_EQ(result.status, 0) << result.Describe();

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scoped_folder.h"

namespace testing_support {

// How standard input reaches the child when RunOptions::input is given.
enum class InputRoute {
  File,  // a regular file holding the bytes (unlinked once the child has it)
  Pipe,  // a pipe that the parent fills and then closes
};

struct RunOptions {
  // Standard input bytes; absent gives /dev/null.
  std::optional<std::string> input{};
  // A file or device opened for reading as standard input instead
  // (/dev/zero), when not empty and `input` is absent.
  std::string inputPath{};
  InputRoute inputRoute = InputRoute::File;
  // Pipe route only: the parent's end stays open after the bytes until the
  // child ends, so that a further read waits instead of meeting the end.
  bool holdInputOpen = false;

  // The program and its arguments after argv[0]; empty runs QUILMAR_BINARY.
  std::string program{};
  std::vector<std::string> arguments{};

  // Signals ignored (SIG_IGN) when the program starts, as nohup leaves SIGHUP.
  std::vector<int> ignoredSignals{};

  long fileSizeLimit = -1;   // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1 leaves it
  long openFilesLimit = -1;  // RLIMIT_NOFILE; -1 leaves it
  // Run as the user nobody (only takes effect when the tests run as root;
  // an unprivileged test process is refused access all the same). A program
  // that nobody could not reach where it lies is run from a copy that it can.
  bool dropPrivileges = false;

  // The child is killed (SIGKILL to its session) once this has passed.
  std::chrono::milliseconds timeout{20000};

  // A signal for the child: sent once standard output holds `signalAfterOutput`
  // (when not empty), or once `signalAfter` has passed since the start (when
  // not negative), whichever comes first. 0 sends nothing.
  int signalNumber = 0;
  std::string signalAfterOutput{};
  std::chrono::milliseconds signalAfter{-1};
};

struct RunResult {
  std::string output;  // every byte the child wrote to standard output
  std::string errors;  // every byte the child wrote to standard error
  int status = -1;     // the exit status; -1 when a signal ended the child
  int signal = 0;      // the signal that ended the child, or 0
  bool timedOut = false;  // the timeout killed the child
  bool signalSent = false;
  // The CPU time the child used, in user and system mode together.
  std::chrono::milliseconds cpuTime{0};

  // The status, the signal and both streams in a readable form with control
  // bytes escaped, for failure messages.
  std::string Describe() const;
};

// Runs `options` with `folder` as the working directory. Never throws for
// the child's failures; a failing exec gives status 127 and a message on
// `errors`.
RunResult RunDetached(const std::string& folder, const RunOptions& options = {});

// A fresh temporary folder (mode 0777) that the test process does not enter,
// removed with everything in it afterwards. File helpers work in bytes.
class RunFolder : public ScopedFolder {
 public:
  RunFolder() : ScopedFolder(false) {}

  RunResult Run(const RunOptions& options = {}) const { return RunDetached(path(), options); }

  // Creates the folder `name` (mode 0777).
  void MakeFolder(std::string_view name) const;
  // The names in the folder (not recursive), sorted.
  std::vector<std::string> Names() const;

  // The name of the entry in the folder that equals `name` apart from letter
  // case (the exact spelling first), or nothing. For files that the program
  // creates under a spelling of its own.
  std::optional<std::string> FindAnyCase(std::string_view name) const;
  bool ExistsAnyCase(std::string_view name) const { return FindAnyCase(name).has_value(); }
  // The bytes of the file found by FindAnyCase; empty when there is none.
  std::string ReadAnyCase(std::string_view name) const;

  // Hands the folder and everything in it to the user nobody, so that a run
  // with dropPrivileges can write where the test wants it to.
  void GiveToNobody() const;
};

// The words in front of `program` on a command line: the emulator that runs
// the programs of a build for another architecture (nothing in a native
// build, and nothing for a program that this build did not make).
std::vector<std::string> EmulatorWords(const std::string& program);

// `program` when the user nobody may run it where it lies; otherwise a copy
// of it in a folder of /tmp that nobody may search, made once per test
// process and removed at its exit.
std::string ReachableByNobody(const std::string& program);

// `output` with the location of every report line ("at address " and
// 4 hex digits, a colon, 4 hex digits) replaced by "????:????".
std::string WithoutAddress(std::string_view output);

// The report line of an error stop as it reads after WithoutAddress:
// CR LF, the message, " in module QUILMAR  at address ????:????", CR LF.
std::string ReportLine(std::string_view message);

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_RUN_PROGRAM_H_
