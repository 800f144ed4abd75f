// SPDX-License-Identifier: MIT
// `kitctl digest DIR OUT`: the MD5 manifest of every regular file below DIR, written to OUT
// by treedigest.
#pragma once

#include <span>
#include <string>

namespace kitctl {

// `args` follows the word "digest". Returns the exit status.
int digest_command(std::span<char*> args, const std::string& search_path);

}  // namespace kitctl
