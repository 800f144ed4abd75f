// SPDX-License-Identifier: MIT
// `boardsim events`: the board's change stream (boardsim/protocol/change_stream.h), so far or
// followed as it grows.
#pragma once

namespace boardsim {

// `boardsim events [--board NAME] [--follow]`; argv[0] is "events". Returns the exit status.
int run_events_command(int argc, char** argv);

}  // namespace boardsim
