#include "support/run_program.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <stdexcept>

#include "support/child_process.h"
#include "support/texts.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Writes a message to fd 2 of the child and leaves with 127; only
// async-signal-safe calls.
[[noreturn]] void ChildFails(const char* what) {
  const char* reason = std::strerror(errno);
  ssize_t ignored = write(2, what, std::strlen(what));
  ignored = write(2, ": ", 2);
  ignored = write(2, reason, std::strlen(reason));
  ignored = write(2, "\n", 1);
  (void)ignored;  // nothing more can be done about a failing report here
  _exit(127);
}

// A regular file holding `bytes`, already unlinked, positioned at its start.
int InputFile(const std::string& bytes) {
  std::string pattern = TemporaryTemplate("in");
  int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed for standard input");
  unlink(pattern.c_str());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) {
      close(fd);
      throw std::runtime_error("cannot write the standard input file");
    }
    done += static_cast<std::size_t>(put);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

void MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; closes `fd` (and sets it to -1) at the end of the stream.
void Drain(int& fd, std::string& into) {
  char chunk[8192];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    close(fd);
    fd = -1;
    return;
  }
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool SameApartFromCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// True when every folder above `path` lets others search it and `path`
// lets others run it: what the user nobody needs to start the program.
bool OthersMayRun(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
  for (std::filesystem::path folder = path.parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (folder == folder.root_path()) break;
  }
  return true;
}

// Copies of programs that nobody could not reach where they were built (a
// clone under a folder of mode 700, as in a home folder or under mktemp -d),
// kept in one folder of /tmp that everybody may search, removed at exit.
class CopiesForNobody {
 public:
  ~CopiesForNobody() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // `program` itself when nobody may run it, else a copy that nobody may run.
  std::string Reachable(const std::string& program) {
    if (OthersMayRun(program)) return program;
    auto found = copies_.find(program);
    if (found != copies_.end()) return found->second;
    if (folder_.empty()) {
      std::string pattern = TemporaryTemplate("bin");
      if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for a program copy");
      }
      folder_ = pattern;
      chmod(folder_.c_str(), 0755);
    }
    std::string copy = folder_ + "/" + std::to_string(copies_.size()) + "-" +
                       std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    chmod(copy.c_str(), 0755);
    copies_.emplace(program, copy);
    return copy;
  }

 private:
  std::string folder_;
  std::map<std::string, std::string> copies_;
};

}  // namespace

std::string ReachableByNobody(const std::string& program) {
  static CopiesForNobody copies;
  return copies.Reachable(program);
}

std::string RunResult::Describe() const {
  std::string text = "status " + std::to_string(status);
  if (signal != 0) text += ", signal " + std::to_string(signal);
  if (timedOut) text += ", killed by the timeout";
  text += "\n--- standard output ---\n" + Escaped(output);
  text += "\n--- standard error ---\n" + Escaped(errors) + "\n";
  return text;
}

std::vector<std::string> EmulatorWords(const std::string& program) {
  std::vector<std::string> words;
  const std::string_view emulator = QUILMAR_TEST_EMULATOR;
  const std::string_view built = QUILMAR_BUILD_DIR "/";
  if (emulator.empty() || !program.starts_with(built)) return words;
  for (std::size_t at = 0; at < emulator.size();) {
    const std::size_t end = std::min(emulator.find(' ', at), emulator.size());
    if (end > at) words.emplace_back(emulator.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

RunResult RunDetached(const std::string& folder, const RunOptions& options) {
  const bool drop = options.dropPrivileges && geteuid() == 0;
  std::string program = options.program.empty() ? std::string(QUILMAR_BINARY) : options.program;
  std::vector<std::string> words = EmulatorWords(program);
  if (drop && program.find('/') != std::string::npos) program = ReachableByNobody(program);
  words.push_back(program);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int inputFd = -1;      // the child's fd 0
  int inputWriter = -1;  // the parent's end of an input pipe
  if (!options.input) {
    const char* path = options.inputPath.empty() ? "/dev/null" : options.inputPath.c_str();
    inputFd = open(path, O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) throw std::runtime_error("cannot open " + std::string(path));
  } else if (options.inputRoute == InputRoute::File) {
    inputFd = InputFile(*options.input);
  } else {
    int fds[2];
    MakePipe(fds);
    inputFd = fds[0];
    inputWriter = fds[1];
  }
  int outFds[2];
  int errFds[2];
  MakePipe(outFds);
  MakePipe(errFds);

  const gid_t nobodyGid = static_cast<gid_t>(NobodyGid());
  const uid_t nobodyUid = static_cast<uid_t>(NobodyUid());

  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();
    if (chdir(folder.c_str()) != 0) ChildFails("chdir");
    if (dup2(inputFd, 0) < 0 || dup2(outFds[1], 1) < 0 || dup2(errFds[1], 2) < 0) {
      ChildFails("dup2");
    }
    // Descriptors the test process holds open must not reach the program: they
    // would take handles from a run under a handle limit. Marked close-on-exec,
    // they stay usable here until the exec.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Dispositions that the test process inherited (an ignored SIGINT under
    // a batch runner) must not reach the program.
    for (int number = 1; number < NSIG; ++number) {
      if (number != SIGKILL && number != SIGSTOP) signal(number, SIG_DFL);
    }
    for (int number : options.ignoredSignals) signal(number, SIG_IGN);
    if (options.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                      static_cast<rlim_t>(options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFails("setrlimit RLIMIT_FSIZE");
    }
    if (options.openFilesLimit >= 0) {
      rlimit limit = {static_cast<rlim_t>(options.openFilesLimit),
                      static_cast<rlim_t>(options.openFilesLimit)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) ChildFails("setrlimit RLIMIT_NOFILE");
    }
    if (drop) {
      if (setgroups(1, &nobodyGid) != 0) ChildFails("setgroups");
      if (setgid(nobodyGid) != 0) ChildFails("setgid");
      if (setuid(nobodyUid) != 0) ChildFails("setuid");
    }
    execv(argv[0], argv.data());
    ChildFails(argv[0]);
  }

  close(inputFd);
  close(outFds[1]);
  close(errFds[1]);
  int outFd = outFds[0];
  int errFd = errFds[0];
  SetNonBlocking(outFd);
  SetNonBlocking(errFd);
  // A child that stops reading must not end the test process with SIGPIPE.
  struct sigaction ignorePipe = {};
  struct sigaction previousPipe = {};
  ignorePipe.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignorePipe, &previousPipe);
  std::size_t inputDone = 0;
  if (inputWriter >= 0) SetNonBlocking(inputWriter);

  RunResult result;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + options.timeout;
  bool exited = false;
  int raw = 0;
  struct rusage usage = {};
  while (outFd >= 0 || errFd >= 0 || !exited) {
    siginfo_t info = {};
    if (!exited && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      // Whatever the child left running in its session would hold the
      // output pipes open; the run is over for it as well. The child is
      // reaped only afterwards, so its id still names the session.
      kill(-pid, SIGKILL);
      wait4(pid, &raw, 0, &usage);
      exited = true;
    }
    const Clock::time_point now = Clock::now();
    if (options.signalNumber != 0 && !result.signalSent && !exited) {
      bool cue = !options.signalAfterOutput.empty() &&
                 result.output.find(options.signalAfterOutput) != std::string::npos;
      cue = cue || (options.signalAfter.count() >= 0 && now - start >= options.signalAfter);
      if (cue) {
        kill(pid, options.signalNumber);
        result.signalSent = true;
      }
    }
    if (now >= deadline && !result.timedOut) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
    if (result.timedOut && exited) break;  // what a stray descendant holds open is not waited for

    pollfd watched[3];
    nfds_t count = 0;
    if (outFd >= 0) watched[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) watched[count++] = {errFd, POLLIN, 0};
    if (inputWriter >= 0 && inputDone < options.input->size()) {
      watched[count++] = {inputWriter, POLLOUT, 0};
    }
    poll(watched, count, 10);
    if (outFd >= 0) Drain(outFd, result.output);
    if (errFd >= 0) Drain(errFd, result.errors);
    if (inputWriter >= 0) {
      const std::string& bytes = *options.input;
      bool broken = false;  // the child closed its end: the rest is not wanted
      while (inputDone < bytes.size()) {
        ssize_t put = write(inputWriter, bytes.data() + inputDone, bytes.size() - inputDone);
        if (put < 0 && errno == EPIPE) broken = true;
        if (put <= 0) break;
        inputDone += static_cast<std::size_t>(put);
      }
      if ((inputDone == bytes.size() && !options.holdInputOpen) || broken) {
        close(inputWriter);
        inputWriter = -1;
      }
    }
  }
  if (!exited) wait4(pid, &raw, 0, &usage);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  if (inputWriter >= 0) close(inputWriter);
  sigaction(SIGPIPE, &previousPipe, nullptr);

  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
  auto millis = [](const timeval& span) {
    return std::chrono::milliseconds(span.tv_sec * 1000L + span.tv_usec / 1000);
  };
  result.cpuTime = millis(usage.ru_utime) + millis(usage.ru_stime);
  return result;
}

void RunFolder::MakeFolder(std::string_view name) const {
  std::string where = PathOf(name);
  if (mkdir(where.c_str(), 0777) != 0) throw std::runtime_error("cannot make folder " + where);
  chmod(where.c_str(), 0777);
}

std::vector<std::string> RunFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> RunFolder::FindAnyCase(std::string_view name) const {
  if (Exists(name)) return std::string(name);
  for (const std::string& entry : Names()) {
    if (SameApartFromCase(entry, name)) return entry;
  }
  return std::nullopt;
}

std::string RunFolder::ReadAnyCase(std::string_view name) const {
  std::optional<std::string> found = FindAnyCase(name);
  return found ? ReadFile(*found) : std::string();
}

void RunFolder::GiveToNobody() const {
  const uid_t uid = static_cast<uid_t>(NobodyUid());
  const gid_t gid = static_cast<gid_t>(NobodyGid());
  if (lchown(path().c_str(), uid, gid) != 0) throw std::runtime_error("cannot chown " + path());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path())) {
    if (lchown(entry.path().c_str(), uid, gid) != 0) {
      throw std::runtime_error("cannot chown " + entry.path().string());
    }
  }
}

std::string WithoutAddress(std::string_view output) {
  static constexpr std::string_view kMark = "at address ";
  std::string text(output);
  std::size_t at = 0;
  while ((at = text.find(kMark, at)) != std::string::npos) {
    at += kMark.size();
    if (at + 9 > text.size()) break;
    bool shaped = text[at + 4] == ':';
    for (std::size_t i = 0; i < 9 && shaped; ++i) {
      if (i != 4) shaped = IsHex(text[at + i]);
    }
    if (shaped) text.replace(at, 9, "????:????");
  }
  return text;
}

std::string ReportLine(std::string_view message) {
  return "\r\n" + std::string(message) + " in module QUILMAR  at address ????:????\r\n";
}

}  // namespace testing_support
