// SPDX-License-Identifier: MIT
// `boardsim feed`, and entering the board a subcommand works on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace boardsim {

// `boardsim feed [--board NAME] [--record-size 16|24] DEVICE TYPE CODE VALUE` or `... --key
// KEY`; argv[0] is "feed". Returns the exit status.
int run_feed_command(int argc, char** argv);

// Enters the board `board` names, or checks that this process runs inside one when `board`
// is empty; on failure prints why for `command` ("feed", "dump") and returns the exit status.
int enter_board_for(const char* command, const std::string& board);

// The board's record size (16 or 24), or 0 when it cannot be read; inside the board.
std::size_t board_record_size();

// The path of the board's device NAME names (1, 2, /dev/input/event1, /dev/input/event2), or
// nothing.
std::optional<std::string> board_device(const std::string& name);

// The N of `--count N` (1 to 1000000) that watch and record stop after, or nothing when
// `text` is not such a number.
std::optional<long> parse_record_count(const char* text);

// Opens DEVICE with `flags`: one of the input devices boardsim serves at kDevInput itself,
// never a link, a pipe or another file put in its place, which feed (often root's) would
// otherwise write into. -1 with `error` set when it is not.
int open_board_device(const std::string& device, int flags, std::string& error);

}  // namespace boardsim
