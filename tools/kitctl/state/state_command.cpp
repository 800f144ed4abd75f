// SPDX-License-Identifier: MIT
#include "tools/kitctl/state/state_command.h"

#include <getopt.h>

#include <cstdio>
#include <string>

#include "tools/common/tool_diagnostics.h"
#include "tools/kitctl/arguments.h"
#include "tools/kitctl/doctor/check.h"
#include "tools/kitctl/state/board_state.h"
#include "tools/kitctl/state/state_output.h"

namespace kitctl {
namespace {

void print_state_help() {
  std::printf(
      "Usage: kitctl state [--board tarnel|vosken] [--json]\n"
      "\n"
      "Shows the board's state as the kernel reports it, reading only: the PWM channel\n"
      "(exported, period and duty cycle in ns, polarity, enabled), the backlight (Tarnel),\n"
      "GPIO lines 132 to 139 (exported, direction, value; 134 is not the kit's) and whether\n"
      "each input-driver module is loaded.\n"
      "\n"
      "  --board NAME  the board: tarnel (default, PWM channel 1) or vosken (channel 3)\n"
      "  --json        one JSON document (board, pwm, backlight, gpio, modules, errors)\n"
      "                instead of the tables\n"
      "\n"
      "Exit status: 0 the state was read; 1 something could not be read; 2 bad usage.\n");
}

}  // namespace

int state_command(std::span<char*> args) {
  static const option options[] = {{"board", required_argument, nullptr, 'b'},
                                   {"json", no_argument, nullptr, 'j'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  const doctor::BoardProfile* board = doctor::find_board("tarnel");
  bool json = false;
  const int argc = restart_getopt(args);
  for (int option = 0; (option = getopt_long(argc, args.data(), ":h", options, nullptr)) != -1;) {
    switch (option) {
      case 'b':
        board = doctor::find_board(optarg);
        if (board == nullptr)
          return usage_error(std::string("state: unknown board '") + optarg +
                             "' (tarnel or vosken)");
        break;
      case 'j':
        json = true;
        break;
      case 'h':
        print_state_help();
        return kExitOk;
      default:
        return kit_tool::option_error(kToolName, option, args.data());
    }
  }
  if (optind < argc)
    return usage_error(std::string("state: unexpected argument '") + args[optind] + "'");

  const state::BoardState board_state = state::read_board_state(*board);
  if (json)
    state::print_state_json(stdout, board_state);
  else
    state::print_state_table(stdout, board_state);
  for (const std::string& error : board_state.errors)
    kit_tool::report_error(kToolName, "state", "%s", error.c_str());
  return board_state.errors.empty() ? kExitOk : kExitFailed;
}

}  // namespace kitctl
