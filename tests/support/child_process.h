#ifndef QUILMAR_TESTS_SUPPORT_CHILD_PROCESS_H_
#define QUILMAR_TESTS_SUPPORT_CHILD_PROCESS_H_

// Runs a piece of a test in a forked child, for what must not touch the test
// process itself: resource limits, dropped privileges, a process exit.

#include <functional>
#include <string>

namespace testing_support {

struct ChildOptions {
  long fileSizeLimit = -1;   // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1 leaves it
  long openFilesLimit = -1;  // RLIMIT_NOFILE; -1 leaves it
  bool dropPrivileges = false;  // become the user nobody
  bool captureStdout = false;   // fd 1 goes into ChildResult::output
};

struct ChildResult {
  int status = -1;  // the exit status, or -1 when a signal ended the child
  int signal = 0;
  std::string output;
};

// Forks; the child applies `options`, runs `body` and exits with what it
// returns (an exception that escapes exits with 99).
ChildResult RunInChild(const std::function<int()>& body, const ChildOptions& options = {});

// The user and group ids of nobody.
int NobodyUid();
int NobodyGid();

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_CHILD_PROCESS_H_
