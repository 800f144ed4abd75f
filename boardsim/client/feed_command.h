// SPDX-License-Identifier: MIT
// `boardsim feed`, and entering the board a subcommand works on.
#pragma once

#include <string>

namespace boardsim {

// `boardsim feed [--board NAME] [--record-size 16|24] DEVICE TYPE CODE VALUE`; argv[0] is
// "feed". Returns the exit status.
int run_feed_command(int argc, char** argv);

// Enters the board `board` names, or checks that this process runs inside one when `board`
// is empty; on failure prints why for `command` ("feed", "dump") and returns the exit status.
int enter_board_for(const char* command, const std::string& board);

}  // namespace boardsim
