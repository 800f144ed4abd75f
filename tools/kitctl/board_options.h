// SPDX-License-Identifier: MIT
// The options of kitctl's read-only board commands (doctor, state): --board, --json, --help.
#pragma once

#include <optional>
#include <span>

#include "tools/kitctl/doctor/check.h"

namespace kitctl {

struct BoardOptions {
  const doctor::Board* board = nullptr;  // the board table's first unless --board says otherwise
  bool json = false;
};

// Parses COMMAND's arguments (args starts at its name). Returns the options, or sets `exit_status`
// to the status to end with: 0 after print_help for --help, 2 after a usage error.
std::optional<BoardOptions> parse_board_options(std::span<char*> args, const char* command,
                                                void (*print_help)(), int& exit_status);

}  // namespace kitctl
