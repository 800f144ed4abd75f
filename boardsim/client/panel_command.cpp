// SPDX-License-Identifier: MIT
#include "boardsim/client/panel_command.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "boards/panel/panel_command.h"
#include "boardsim/client/feed_command.h"
#include "boardsim/client/simulated_board_link.h"
#include "boardsim/server/options.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

constexpr char kTool[] = "boardsim";

// The panel from outside the board runs in a child, which is a process of the board (the
// kernel starts no thread in a process that has only moved its children into the board) and
// so ends with it. This parent passes the ending signals on and returns the panel's status.
int relay_to_panel(pid_t panel) {
  sigset_t relayed;
  sigemptyset(&relayed);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&relayed, signal);
  for (;;) {
    int signal = 0;
    if (sigwait(&relayed, &signal) != 0) continue;
    if (signal != SIGCHLD) {
      ::kill(panel, signal);
      continue;
    }
    int status = 0;
    if (::waitpid(panel, &status, WNOHANG) != panel) continue;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Killed with the board's other processes when it ended.
    if (WTERMSIG(status) == SIGKILL) {
      std::fprintf(stderr, "boardsim: panel: the board has ended\n");
      return kit::cli::kExitOk;
    }
    return 128 + WTERMSIG(status);
  }
}

}  // namespace

int run_panel_command(int argc, char** argv) {
  // The page lies beside boardsim in the build tree, in the package's data folder installed.
  return board_panel::run_panel_command(
      kTool, kUsage, {"panel", KIT_PANEL_PAGE_FROM_PROGRAM}, argc, argv,
      [](const std::string& board, int& status) -> std::unique_ptr<board_panel::BoardLink> {
        status = enter_board_for("panel", board);
        if (status != kit::cli::kExitOk) return nullptr;
        if (!board.empty()) {
          const pid_t panel = ::fork();
          if (panel < 0) {
            kit::cli::report_system_error(kTool, "fork", errno);
            status = kit::cli::kExitFailed;
            return nullptr;
          }
          if (panel > 0) {
            status = relay_to_panel(panel);
            return nullptr;
          }
        }
        auto link = std::make_unique<SimulatedBoardLink>();
        std::string error;
        if (!link->start(error)) {
          kit::cli::report_error(kTool, "panel", "%s", error.c_str());
          status = kit::cli::kExitFailed;
          return nullptr;
        }
        return link;
      });
}

}  // namespace boardsim
