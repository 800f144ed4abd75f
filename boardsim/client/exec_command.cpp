// SPDX-License-Identifier: MIT
#include "boardsim/client/exec_command.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "boardsim/client/feed_command.h"
#include "boardsim/server/options.h"
#include "boardsim/server/supervisor.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

// Runs a command on a board that is already up, as a child of this process. Once the options are
// read, the caller's folder is noted, the board entered and the child forked; supervise then turns
// the child's fate into the exit status. The folder has to be read before entering, since the path
// is looked up again in the board's own file system.
constexpr char kTool[] = "boardsim";

constexpr option kExecOptions[] = {
    {"board", required_argument, nullptr, 'b'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Keeps the command's process group from outliving this client: a process of the board that
// waits for the client to say the command has ended, and kills the group when the client is
// gone without saying so (SIGKILLed). `leader` (the group, as the board numbers it) comes
// through `leader_pipe` from the command itself; `alive` is the read end of a pipe whose write
// end only the client holds. Returns the guard's pid, or -1.
pid_t start_group_guard(int leader_pipe, int alive, int done_write) {
  const pid_t guard = ::fork();
  if (guard != 0) return guard;
  ::close(done_write);
  // It must not hold the caller's output open: `$(boardsim exec ...)` would wait for it.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  pid_t leader = 0;
  const bool known = ::read(leader_pipe, &leader, sizeof leader) == sizeof leader && leader > 0;
  char word = 0;
  ssize_t n;
  while ((n = ::read(alive, &word, 1)) < 0 && errno == EINTR) {
  }
  if (n == 0 && known) ::kill(-leader, SIGKILL);
  ::_exit(0);
}

// The command gets the terminal while it runs, as a shell gives it to a job it has started.
bool take_terminal() { return ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

void hand_terminal(pid_t group) {
  ::signal(SIGTTOU, SIG_IGN);
  ::tcsetpgrp(STDIN_FILENO, group);
  ::signal(SIGTTOU, SIG_DFL);
}

}  // namespace

int run_exec_command(int argc, char** argv) {
  std::string board;
  opterr = 0;
  optind = 0;
  // '+': the options end at the first word of COMMAND, or at "--".
  for (int option; (option = getopt_long(argc, argv, "+:h", kExecOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(kUsage, stdout);
      return kit::cli::kExitOk;
    }
    if (option != 'b') return kit::cli::option_error(kTool, option, argv);
    board = optarg;
  }
  if (optind >= argc) return kit::cli::usage_error(kTool, "exec: missing COMMAND to run");
  char folder[PATH_MAX];
  const bool have_folder = ::getcwd(folder, sizeof folder) != nullptr;
  if (const int status = enter_board_for("exec", board); status != kit::cli::kExitOk) return status;
  // The host's folders are the board's too, but for the few the board mounts its own.
  if (!have_folder || ::chdir(folder) != 0) ::chdir("/");

  sigset_t caller_mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &caller_mask);
  block_forwarded_signals();
  int leader_pipe[2], alive[2];
  if (::pipe2(leader_pipe, O_CLOEXEC) != 0 || ::pipe2(alive, O_CLOEXEC) != 0) {
    kit::cli::report_system_error(kTool, "exec", errno);
    return kit::cli::kExitFailed;
  }
  const bool foreground = take_terminal();
  // The command leads a process group of its own, so that a signal or the guard ends all of
  // it, not only its first process.
  const pid_t child = ::fork();
  if (child < 0) {
    kit::cli::report_system_error(kTool, "exec", errno);
    return kit::cli::kExitFailed;
  }
  if (child == 0) {
    ::setpgid(0, 0);
    if (foreground) hand_terminal(::getpgrp());
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const pid_t self = ::getpid();
    if (::write(leader_pipe[1], &self, sizeof self) != sizeof self) ::_exit(126);
    ::sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
    ::execvp(argv[optind], argv + optind);
    const int error = errno;
    kit::cli::report_system_error(kTool, argv[optind], error);
    ::_exit(error == ENOENT ? 127 : 126);
  }
  ::setpgid(child, child);
  ::close(leader_pipe[1]);
  const pid_t guard = start_group_guard(leader_pipe[0], alive[0], alive[1]);
  ::close(leader_pipe[0]);
  ::close(alive[0]);
  const int status = supervise_group(child);
  if (foreground) hand_terminal(::getpgrp());
  // The command has ended: what it left in the background stays, as after a shell's command.
  if (guard > 0 && ::write(alive[1], "x", 1) != 1) ::kill(guard, SIGKILL);
  ::close(alive[1]);
  return status;
}

}  // namespace boardsim
