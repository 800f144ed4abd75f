// SPDX-License-Identifier: MIT
// `boardsim trace`: the board's change stream followed into a VCD trace (boardsim/trace/).
#pragma once

namespace boardsim {

// `boardsim trace --board NAME --vcd FILE`; argv[0] is "trace". Returns the exit status.
int run_trace_command(int argc, char** argv);

}  // namespace boardsim
