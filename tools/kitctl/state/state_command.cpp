// SPDX-License-Identifier: MIT
#include "tools/kitctl/state/state_command.h"

#include <cstdio>
#include <string>

#include "boards/board_table.h"
#include "cli/tool_diagnostics.h"
#include "tools/kitctl/arguments.h"
#include "tools/kitctl/board_options.h"
#include "tools/kitctl/doctor/bounded_call.h"
#include "tools/kitctl/doctor/check.h"
#include "tools/kitctl/state/board_state.h"
#include "tools/kitctl/state/state_output.h"

namespace kitctl {
namespace {

// Runs `kitctl state` from arguments to exit status. The options pick the board and the form; a
// machine with none of the board's devices is turned away before any state is read. Otherwise the
// state is read once into a BoardState, printed whole even when parts are missing, and its errors
// are then repeated on standard error.
void print_state_help() {
  std::printf(
      "Usage: kitctl state [--board %s] [--json]\n"
      "\n"
      "Shows the board's state as the kernel reports it, reading only: the PWM channel\n"
      "(exported, period and duty cycle in ns, polarity, enabled), the backlight (%s),\n"
      "GPIO lines %s (exported, direction, value; %s is not the kit's) and whether\n"
      "each input-driver module is loaded.\n"
      "\n"
      "  --board NAME  the board: %s\n"
      "  --json        one JSON document (board, pwm, backlight, gpio, modules, errors)\n"
      "                instead of the tables\n"
      "\n"
      "Reads that the file system does not answer within seconds fail as timed out.\n"
      "\n"
      "Exit status: 0 the state was read; 1 something could not be read; 2 bad usage; 77 this\n"
      "machine shows none of the board's devices (no pwmchip0, no GPIO chip for its lines, no\n"
      "lcdbl): it is no board, and nothing was shown.\n",
      kit::boards::kBoardChoices, kit::boards::kBacklightBoards, kit::boards::kGpioLineRanges,
      kit::boards::kUntouchedLines, kit::boards::kBoardChoicesWithChannels);
}

}  // namespace

int state_command(std::span<char*> args) {
  int status = kExitOk;
  const auto options = parse_board_options(args, "state", print_state_help, status);
  // No options means the run ends here, with whatever parse_board_options left in `status`.
  if (!options) return status;
  const doctor::Board* board = options->board;
  const bool json = options->json;

  if (doctor::shows_no_board_device(*board)) {
    doctor::end_bounded_reads();
    return doctor::refuse_off_board(*board, "state");
  }
  const state::BoardState board_state = state::read_board_state(*board);
  // Both ways out call this once the command's own reads are over, before the result is printed.
  doctor::end_bounded_reads();
  if (json)
    state::print_state_json(stdout, board_state);
  else
    state::print_state_table(stdout, board_state);
  // In the JSON form each error thus appears twice, in the document and here. The "%s" keeps a '%'
  // in a path or in file content from being taken as a format.
  for (const std::string& error : board_state.errors)
    kit::cli::report_error(kToolName, "state", "%s", error.c_str());
  // A partly read state has been printed by now, but still exits as failed.
  return board_state.errors.empty() ? kExitOk : kExitFailed;
}

}  // namespace kitctl
