// SPDX-License-Identifier: MIT
#include "boardsim/server/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace boardsim {
namespace {

constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

sigset_t waited_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  for (int sig : kForwarded) sigaddset(&set, sig);
  return set;
}

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

void ignore_signal(int) {}

// Passes the forwarded signals on to `target` (`child`, or its process group) until `child`
// ends and returns its exit code. The namespace's first process also reaps the orphans the
// kernel hands it.
int forward_signals_until_exit(pid_t child, pid_t target, bool reap_orphans) {
  const sigset_t set = waited_signals();
  for (;;) {
    siginfo_t info;
    const int sig = ::sigwaitinfo(&set, &info);
    if (sig < 0) continue;
    if (sig != SIGCHLD) {
      ::kill(target, sig);
      continue;
    }
    int status = 0;
    for (pid_t done; (done = ::waitpid(reap_orphans ? -1 : child, &status, WNOHANG)) > 0;)
      if (done == child) return status_code(status);
  }
}

// The first process of the namespace: the kernel gives it no default signal actions, and
// when it ends every other process of the namespace is killed.
// `alive` is the read end of a pipe whose write end only boardsim holds.
[[noreturn]] void run_init(int alive, const std::vector<std::string>& command) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd check = {alive, POLLIN, 0};
  if (::poll(&check, 1, 0) != 0) ::_exit(1);  // boardsim died before the death signal was set
  ::close(alive);
  // Nothing of boardsim's own stays open in the board: its copy of /dev/ttyS1's slave would
  // show as a process of the board holding the serial line.
  ::close_range(3, ~0U, 0);
  // The namespace's own /proc, so that a pid read there names a process of the board (the
  // sanitizers' leak checker lists its threads under /proc/<pid>); when it cannot be had,
  // the host's stays.
  ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
  for (int sig : kForwarded) ::signal(sig, ignore_signal);

  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const sigset_t set = waited_signals();

  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("boardsim: fork");
    ::_exit(1);
  }
  if (child == 0) {
    for (int sig : kForwarded) ::signal(sig, SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::execvp(argv[0], argv.data());
    const int saved = errno;
    std::fprintf(stderr, "boardsim: %s: %s\n", argv[0], std::strerror(saved));
    ::_exit(saved == ENOENT ? 127 : 126);
  }
  ::_exit(forward_signals_until_exit(child, child, true));
}

}  // namespace

void block_forwarded_signals() {
  const sigset_t set = waited_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

pid_t start_board_init(const std::vector<std::string>& command, int line_master) {
  int alive[2];
  if (::pipe2(alive, O_CLOEXEC) != 0) return -1;
  const pid_t init = ::fork();
  if (init == 0) {
    ::close(alive[1]);
    // The serial line's far end belongs to the BLE module alone: when the module closes it,
    // the line hangs up for the programs on the board.
    if (line_master >= 0) ::close(line_master);
    run_init(alive[0], command);
  }
  // The write end stays open, unused, for as long as boardsim lives.
  ::close(alive[0]);
  return init;
}

int supervise(pid_t init) { return forward_signals_until_exit(init, init, false); }

int supervise_group(pid_t leader) { return forward_signals_until_exit(leader, -leader, false); }

}  // namespace boardsim
