// SPDX-License-Identifier: MIT
// `kitctl digest [--quiet] DIR OUT`: the MD5 manifest of every regular file below DIR, written
// to OUT by treedigest and checked once read back. `kitctl digest --check [--quiet] [--json]
// MANIFEST [ROOT]`: a tree checked against an earlier manifest.
#pragma once

#include <span>
#include <string>

namespace kitctl {

// `args` starts at the word "digest". Returns the exit status.
int digest_command(std::span<char*> args, const std::string& search_path);

}  // namespace kitctl
