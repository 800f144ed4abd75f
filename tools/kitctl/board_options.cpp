// SPDX-License-Identifier: MIT
#include "tools/kitctl/board_options.h"

#include <getopt.h>

#include <string>

#include "boards/board_table.h"
#include "tools/kitctl/arguments.h"

namespace kitctl {

// Starts from the defaults and lets each option overwrite them; a repeated --board leaves the last
// one in force. The first bad option or --help ends the parsing, so whichever comes first decides
// `exit_status`, which is left untouched on success.
std::optional<BoardOptions> parse_board_options(std::span<char*> args, const char* command,
                                                void (*print_help)(), int& exit_status) {
  static const option options[] = {{"board", required_argument, nullptr, 'b'},
                                   {"json", no_argument, nullptr, 'j'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  BoardOptions parsed{&kit::boards::kBoards.front()};
  const int argc = restart_getopt(args);
  // The leading ':' makes getopt_long return ':' for a missing argument and '?' for an unknown
  // option; both reach the default case with `option` telling them apart.
  for (int option = 0; (option = getopt_long(argc, args.data(), ":h", options, nullptr)) != -1;) {
    switch (option) {
      case 'b':
        parsed.board = doctor::find_board(optarg);
        if (parsed.board == nullptr) {
          exit_status = usage_error(std::string(command) + ": unknown board '" + optarg + "' (" +
                                    kit::boards::kBoardNames + ")");
          return std::nullopt;
        }
        break;
      case 'j':
        parsed.json = true;
        break;
      case 'h':
        print_help();
        exit_status = kExitOk;
        return std::nullopt;
      default:
        exit_status = kit::cli::option_error(kToolName, option, args.data());
        return std::nullopt;
    }
  }
  // These commands take no operands, so whatever getopt_long leaves from optind on is refused, and
  // only the first is named.
  if (optind < argc) {
    exit_status =
        usage_error(std::string(command) + ": unexpected argument '" + args[optind] + "'");
    return std::nullopt;
  }
  return parsed;
}

}  // namespace kitctl
