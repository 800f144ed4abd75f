// SPDX-License-Identifier: MIT
#include "common/command_steps.h"

#include <cstdlib>

namespace kit {

int run_command_steps(std::span<const char* const> steps) {
  int status = -1;
  // Each pass overwrites the status, so an earlier failure leaves no trace in the result.
  for (const char* line : steps) status = std::system(line);
  return status;
}

}  // namespace kit
