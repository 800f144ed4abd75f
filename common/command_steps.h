// SPDX-License-Identifier: MIT
// The command-step runner the board libraries share: fixed shell command lines run one
// after the other through the system shell.
#pragma once

#include <span>

namespace kit {

// Runs each line through system(), in order, each to completion before the next; a failing
// step never stops the steps after it. Returns the status system() gave for the last step,
// raw and not decoded into an exit code (-1 when the shell could not be started).
// The caller passes at least one step.
int run_command_steps(std::span<const char* const> steps);

// One line, as a step of its own.
inline int run_command_step(const char* line) {
  const char* const steps[] = {line};
  return run_command_steps(steps);
}

}  // namespace kit
