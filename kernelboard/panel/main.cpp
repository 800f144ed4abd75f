// SPDX-License-Identifier: MIT
// kernelboard-panel: `kernelboard panel` for a named emulated board, which the runner starts
// with its own request tools:
//   kernelboard-panel CONTROL CLIENT panel [--board NAME] [--model MODEL] [--listen ADDR:PORT]
//                     [--open]
// CONTROL is the runner's board-control.sh, CLIENT its kernelboard-request.
#include <cstdio>
#include <memory>
#include <string>

#include "boards/panel/panel_command.h"
#include "cli/close_stdout.h"
#include "cli/tool_diagnostics.h"
#include "kernelboard/panel/kernel_board_link.h"

namespace {

constexpr char kTool[] = "kernelboard";
constexpr char kUsage[] =
    "Usage: kernelboard panel --board NAME [--model MODEL] [--listen ADDR:PORT] [--open]\n"
    "Serves the running emulated board NAME's panel to a web browser; see kernelboard --help.\n";

}  // namespace

int main(int argc, char** argv) {
  kit::cli::close_stdout_at_exit(kTool);
  if (argc < 4) return kit::cli::usage_error(kTool, "panel: run it as kernelboard panel");
  const std::string control = argv[1], client = argv[2];
  // The page lies in the native build's boardsim folder beside this one, and in the
  // simulated board's package data when installed.
  return board_panel::run_panel_command(
      kTool, kUsage, {"../boardsim/panel", KIT_PANEL_PAGE_FROM_PROGRAM}, argc - 3, argv + 3,
      [&](const std::string& board, int& status) -> std::unique_ptr<board_panel::BoardLink> {
        if (board.empty()) {
          status = kit::cli::usage_error(kTool, "panel: give --board NAME");
          return nullptr;
        }
        auto link = std::make_unique<kernelboard::KernelBoardLink>(control, client, board);
        std::string error;
        if (!link->start(error)) {
          kit::cli::report_error(kTool, board.c_str(), "%s", error.c_str());
          status = kit::cli::kExitFailed;
          return nullptr;
        }
        return link;
      });
}
