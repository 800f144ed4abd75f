// SPDX-License-Identifier: MIT
// Running macprobe (through the emulator in cross builds) and other commands from a test,
// with their output captured and a bound on how long they may take.
#pragma once

#include <string>
#include <vector>

namespace macprobe_test {

struct ProcessResult {
  std::string out;
  std::string err;
  int status;  // exit status, 128 + N when killed by signal N
  bool timed_out;
};

// Runs `argv` to its end, killing it after `limit_seconds`.
ProcessResult run_process(const std::vector<std::string>& argv, int limit_seconds = 60);

// The command line that starts the built macprobe on this machine.
std::vector<std::string> macprobe_command();

}  // namespace macprobe_test
