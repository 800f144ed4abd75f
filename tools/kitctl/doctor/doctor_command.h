// SPDX-License-Identifier: MIT
// `kitctl doctor [--board tarnel|vosken] [--json]`: checks, without changing anything, that
// the board offers what the kit relies on, and says what is wrong and how to fix it.
#pragma once

#include <span>
#include <string>

namespace kitctl {

// `args` starts at "doctor"; `search_path` is kitctl's library search path. Exit status 0 when
// no check fails, 1 when one does, 2 on bad usage.
int doctor_command(std::span<char*> args, const std::string& search_path);

}  // namespace kitctl
