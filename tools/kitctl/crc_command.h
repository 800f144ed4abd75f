// SPDX-License-Identifier: MIT
// `kitctl crc [--preset NAME | --poly X --init X --xorout X --refin B --refout B] [--swap] HEX...`:
// the CRC-16 of a frame of at most 80 bytes, computed by framecheck; `kitctl crc --list`
// lists the presets.
#pragma once

#include <span>
#include <string>

namespace kitctl {

// `args` starts at the word "crc". Returns the exit status.
int crc_command(std::span<char*> args, const std::string& search_path);

}  // namespace kitctl
