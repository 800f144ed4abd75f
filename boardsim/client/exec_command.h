// SPDX-License-Identifier: MIT
// `boardsim exec`: a second command on a running board.
#pragma once

namespace boardsim {

// `boardsim exec [--board NAME] -- COMMAND [ARGS...]`; argv[0] is "exec". Runs COMMAND in the
// board's file system and process namespace, in the caller's folder (the board's / when the
// board has no such folder), and returns its exit status (128+N when it died of signal N).
int run_exec_command(int argc, char** argv);

}  // namespace boardsim
