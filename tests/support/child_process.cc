/*
 * Runs a test's function in a forked child and brings back its exit status or signal, and on
 * request its standard output. The child sets up its output first, then the limits, then the
 * change of user, and only then calls the function. The parent reads the pipe to its end before it
 * waits, so a child with much output cannot block for good.
 */
#include "support/child_process.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {

namespace {

// The user nobody's ids, looked up once: getpwnam's result is shared by
// every thread of the process, and tests start programs from several.
struct NobodyIds {
  int uid = 65534;
  int gid = 65534;
};

const NobodyIds& Nobody() {
  static const NobodyIds ids = [] {
    NobodyIds found;
    if (const passwd* entry = getpwnam("nobody")) {
      found.uid = static_cast<int>(entry->pw_uid);
      found.gid = static_cast<int>(entry->pw_gid);
    }
    return found;
  }();
  return ids;
}

}  // namespace

int NobodyUid() { return Nobody().uid; }

int NobodyGid() { return Nobody().gid; }

ChildResult RunInChild(const std::function<int()>& body, const ChildOptions& options) {
  int pipeFds[2] = {-1, -1};
  if (options.captureStdout && pipe(pipeFds) != 0) return {};
  // Text still buffered at the fork would be copied into the child and written again by its own
  // flush.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (options.captureStdout) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    if (options.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                      static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.openFilesLimit >= 0) {
      rlimit limit = {static_cast<rlim_t>(options.openFilesLimit),
                      static_cast<rlim_t>(options.openFilesLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.dropPrivileges && geteuid() == 0) {
      gid_t gid = static_cast<gid_t>(NobodyGid());
      // Groups go first: once the user id is given up, the process may no longer change them.
      if (setgroups(1, &gid) != 0 || setgid(gid) != 0 ||
          setuid(static_cast<uid_t>(NobodyUid())) != 0) {
        _exit(98);
      }
    }
    int status = 99;
    try {
      status = body();
    } catch (...) {
      status = 99;
    }
    std::fflush(nullptr);
    // Leaves without exit handlers or static destructors, which belong to the test process; hence
    // the flush before it.
    _exit(status);
  }
  ChildResult result;
  if (options.captureStdout) {
    // While this copy stayed open, read would never report the end of the stream.
    close(pipeFds[1]);
    char chunk[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], chunk, sizeof chunk)) > 0) {
      result.output.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
  return result;
}

}  // namespace testing_support
