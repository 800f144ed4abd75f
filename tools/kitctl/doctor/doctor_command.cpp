// SPDX-License-Identifier: MIT
#include "tools/kitctl/doctor/doctor_command.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "boards/board_table.h"
#include "cli/tool_diagnostics.h"
#include "tools/kitctl/arguments.h"
#include "tools/kitctl/board_options.h"
#include "tools/kitctl/doctor/bounded_call.h"
#include "tools/kitctl/doctor/check.h"
#include "tools/kitctl/doctor/report_output.h"

namespace kitctl {
namespace {

// Runs the doctor command from its arguments to its exit status. It first settles the options,
// then looks whether the machine shows any of the board's devices, and only then lets each family
// of checks append to one shared report. The reading child is ended before anything is printed
// from that report, which is complete by then.
void print_doctor_help() {
  std::printf(
      "Usage: kitctl doctor [--board %s] [--json]\n"
      "\n"
      "Checks, reading only, that this board gives the kit what it needs: the PWM channel, the\n"
      "GPIO lines %s, the backlight (%s), the input event devices, /dev/ttyS1, the\n"
      "input-driver modules and their tools, and the kit's libraries. Each check is ok, warn or\n"
      "fail, with what was found and, unless ok, what to do.\n"
      "\n"
      "  --board NAME  the board to check for: %s\n"
      "  --json        one JSON document (board, checks with check, status, detail and fix,\n"
      "                and the count of each status) instead of the table\n"
      "\n"
      "Reads that the file system does not answer within seconds fail as timed out.\n"
      "\n"
      "Exit status: 0 no check failed; 1 a check failed; 2 bad usage; 77 this machine shows\n"
      "none of the board's devices (no pwmchip0, no GPIO chip for its lines, no lcdbl): it is\n"
      "no board, and nothing was checked.\n",
      kit::boards::kBoardChoices, kit::boards::kGpioLineRanges, kit::boards::kBacklightBoards,
      kit::boards::kBoardChoicesWithDefault);
}

}  // namespace

int doctor_command(std::span<char*> args, const std::string& search_path) {
  int status = kExitOk;
  const auto options = parse_board_options(args, "doctor", print_doctor_help, status);
  // Without options the command is over, and `status` holds what to return: kExitOk unless
  // parse_board_options set something else.
  if (!options) return status;
  const doctor::Board* board = options->board;
  const bool json = options->json;

  const bool off_board = doctor::shows_no_board_device(*board);
  if (off_board) {
    // This path returns early, so it has to end the reading child itself.
    doctor::end_bounded_reads();
    return doctor::refuse_off_board(*board, "doctor");
  }

  // The report's lines stand in the order of the calls below, so moving a call moves its lines in
  // the output.
  doctor::Report report;
  doctor::check_pwm(*board, report);
  doctor::check_gpio(*board, report);
  if (board->has_backlight) doctor::check_backlight(report);
  doctor::check_input(*board, report);
  doctor::check_serial(report);
  doctor::check_modules(report);
  doctor::check_kit_libraries(*board, search_path, report);
  doctor::end_bounded_reads();

  if (json)
    doctor::print_json(stdout, board->name, report);
  else
    doctor::print_table(stdout, board->name, report);
  // Only a failed line changes the exit status: ok, warn, warn still returns kExitOk, while one
  // fail among them returns kExitFailed.
  const bool failed = std::any_of(report.begin(), report.end(), [](const auto& result) {
    return result.status == doctor::Status::kFail;
  });
  return failed ? kit::cli::kExitFailed : kit::cli::kExitOk;
}

}  // namespace kitctl
