// SPDX-License-Identifier: MIT
#include "boardsim/client/exec_command.h"

#include <getopt.h>
#include <signal.h>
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

}  // namespace

int run_exec_command(int argc, char** argv) {
  std::string board;
  opterr = 0;
  // Zero makes glibc's getopt_long start afresh, so an earlier parse in this process leaves
  // nothing behind.
  optind = 0;
  // '+': the options end at the first word of COMMAND, or at "--".
  for (int option; (option = getopt_long(argc, argv, "+:h", kExecOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(kUsage, stdout);
      return kit_tool::kExitOk;
    }
    if (option != 'b') return kit_tool::option_error(kTool, option, argv);
    board = optarg;
  }
  if (optind >= argc) return kit_tool::usage_error(kTool, "exec: missing COMMAND to run");
  char folder[PATH_MAX];
  const bool have_folder = ::getcwd(folder, sizeof folder) != nullptr;
  if (const int status = enter_board_for("exec", board); status != kit_tool::kExitOk) return status;
  // The host's folders are the board's too, but for the few the board mounts its own.
  if (!have_folder || ::chdir(folder) != 0) ::chdir("/");

  // Saved for the child: a signal mask survives both fork and exec, so COMMAND would otherwise
  // start with the forwarded signals blocked.
  sigset_t caller_mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &caller_mask);
  block_forwarded_signals();
  const pid_t child = ::fork();
  if (child < 0) {
    kit_tool::report_system_error(kTool, "exec", errno);
    return kit_tool::kExitFailed;
  }
  if (child == 0) {
    ::sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
    ::execvp(argv[optind], argv + optind);
    // Kept before reporting can change it. As in a shell, 127 means not found and 126 that it
    // could not be run.
    const int error = errno;
    kit_tool::report_system_error(kTool, argv[optind], error);
    ::_exit(error == ENOENT ? 127 : 126);
  }
  return supervise(child);
}

}  // namespace boardsim
