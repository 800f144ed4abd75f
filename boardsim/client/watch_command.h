// SPDX-License-Identifier: MIT
// `boardsim watch`: the records a board's event device carries, one line each, as they come.
#pragma once

namespace boardsim {

// `boardsim watch [--board NAME] [--count N] DEVICE`; argv[0] is "watch". Returns the exit
// status.
int run_watch_command(int argc, char** argv);

}  // namespace boardsim
