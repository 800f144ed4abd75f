// SPDX-License-Identifier: MIT
// Input event records as the kernel's evdev hands them out, in the two forms the kit meets:
// 16 bytes on the 32-bit board, 24 bytes on x86_64 (little-endian in both).
#pragma once

#include <cstdint>
#include <string>

namespace boardsim {

std::string input_event_record(std::size_t record_size, std::uint16_t type, std::uint16_t code,
                               std::int32_t value);

// `boardsim feed [--board NAME] [--record-size 16|24] DEVICE TYPE CODE VALUE`; argv[0] is
// "feed". Returns the exit status.
int run_feed_command(int argc, char** argv);

// Enters the board `board` names, or checks that this process runs inside one when `board`
// is empty; on failure prints why for `command` ("feed", "dump") and returns the exit status.
int enter_board_for(const char* command, const std::string& board);

}  // namespace boardsim
