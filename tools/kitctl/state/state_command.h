// SPDX-License-Identifier: MIT
// `kitctl state [--board tarnel|vosken] [--json]`: the board's state as the kernel shows it,
// read without changing anything.
#pragma once

#include <span>

namespace kitctl {

// `args` starts at "state". Exit status 0 when everything was read, 1 when something could
// not be (each named on standard error), 2 on bad usage.
int state_command(std::span<char*> args);

}  // namespace kitctl
