// A small program for the terminal tests: runs a command as a job of its own
// in the foreground of the terminal, as a shell with job control would, but
// leaves the terminal to the job while it is stopped, so that a continue
// sent from outside lets it go on in the foreground. Ends with the job's
// exit status, or 128 + the signal that ended it.
//
//   foreground_job COMMAND [ARGUMENT...]

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  signal(SIGTTOU, SIG_IGN);  // taking the terminal back from the job
  const pid_t job = fork();
  if (job < 0) return 3;
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  int status = 0;
  for (;;) {
    if (waitpid(job, &status, WUNTRACED) != job) return 4;
    if (!WIFSTOPPED(status)) break;  // stopped: the job keeps the terminal
  }
  tcsetpgrp(STDIN_FILENO, getpgrp());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
