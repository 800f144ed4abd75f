// SPDX-License-Identifier: MIT
// Reading the board's change stream (boardsim/protocol/change_stream.h) from inside the board
// or a board entered from outside: what is there, or followed as it grows until the board's
// stop line. `boardsim events` prints it, `boardsim trace` turns it into a VCD trace.
#pragma once

#include <csignal>
#include <functional>
#include <string_view>

namespace boardsim {

// Whole lines of the stream, in order, each ending in a line feed; false to stop reading.
using ChangeLines = std::function<bool(std::string_view lines)>;

// Hands `take` the stream's lines: those there now, and with `follow` every later one until
// the board's stop line (status 0), the end of a board entered from outside without one (1),
// or `interrupted` set (0). Reports a failure as boardsim's error line; returns the status.
int read_change_stream(bool follow, bool from_outside, const ChangeLines& take,
                       const volatile std::sig_atomic_t* interrupted = nullptr);

}  // namespace boardsim
