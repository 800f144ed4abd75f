// SPDX-License-Identifier: MIT
// The board's input event record size, told from the program the board runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace boardsim {

// 16 when COMMAND's program is a 32-bit ELF file (the board's armhf form), 24 when it is a
// 64-bit one (x86_64); for qemu-* the program it runs is looked at instead. 0 when it cannot be
// told: a script, a missing file, a qemu command line without an ELF program.
std::size_t record_size_of_command(const std::vector<std::string>& command);

}  // namespace boardsim
