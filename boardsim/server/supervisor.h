// SPDX-License-Identifier: MIT
// Runs the command as the child of the board's first process and hands signals on to it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace boardsim {

// The signals boardsim forwards to the command; blocked in boardsim from the start.
void block_forwarded_signals();

// Forks the board's first process (PID 1 of the namespace entered before), which starts
// `command` and exits with its status. The first process does not keep `line_master` (the
// master side of /dev/ttyS1, or -1). Returns the first process's id, or -1.
pid_t start_board_init(const std::vector<std::string>& command, int line_master);

// Waits for the board's first process, forwarding SIGTERM, SIGINT, SIGHUP and SIGQUIT to it;
// returns the command's exit status (128+N for death by signal N).
int supervise(pid_t init);

// The same for a command that leads a process group of its own: the signals go to the whole
// group.
int supervise_group(pid_t leader);

}  // namespace boardsim
