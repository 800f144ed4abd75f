// SPDX-License-Identifier: MIT
#include "boardsim/client/events_command.h"

#include <getopt.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "boardsim/client/change_follower.h"
#include "boardsim/client/feed_command.h"
#include "boardsim/server/options.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

constexpr char kTool[] = "boardsim";

constexpr option kEventsOptions[] = {
    {"board", required_argument, nullptr, 'b'},
    {"follow", no_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int run_events_command(int argc, char** argv) {
  std::string board;
  bool follow_stream = false;
  opterr = 0;
  optind = 0;
  for (int option; (option = getopt_long(argc, argv, "+:h", kEventsOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(kUsage, stdout);
      return kit::cli::kExitOk;
    }
    if (option == 'b')
      board = optarg;
    else if (option == 'f')
      follow_stream = true;
    else
      return kit::cli::option_error(kTool, option, argv);
  }
  if (optind < argc)
    return kit::cli::usage_error(kTool, "events: unexpected argument '%s'", argv[optind]);
  if (const int status = enter_board_for("events", board); status != kit::cli::kExitOk)
    return status;
  // A failed write to standard output is reported at exit; the stream is read on regardless.
  return read_change_stream(follow_stream, !board.empty(), [](std::string_view lines) {
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
    return true;
  });
}

}  // namespace boardsim
