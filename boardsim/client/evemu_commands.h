// SPDX-License-Identifier: MIT
// evemu recordings on the simulated board: `boardsim feed --replay` plays one into an event
// device, `boardsim record` writes what a device's readers get as one.
#pragma once

#include <string>

namespace boardsim {

// Plays the recording in `file` into `device` (1, 2, /dev/input/event1 or /dev/input/event2;
// empty: the device the recording's N: line names) of `board` (empty: this board), with its
// timing or, `fast`, at once; `record_size` is feed's --record-size (0: the board's). The
// whole file is checked before anything is fed. Returns the exit status.
int replay_recording(const std::string& board, const std::string& file, const std::string& device,
                     bool fast, std::size_t record_size);

// `boardsim record [--board NAME] [--count N] [DEVICE]`; argv[0] is "record". Returns the exit
// status.
int run_record_command(int argc, char** argv);

}  // namespace boardsim
