// SPDX-License-Identifier: MIT
// Reading a whole file in a test: the board client's reader, which reads as the kit reads
// sysfs attributes and FUSE files (plain reads to the end), serves every test.
#pragma once

#include <optional>
#include <string>

#include "boards/client/board.h"

namespace testsupport {

// The file's bytes, or nothing when it does not exist or cannot be read.
using kit::boards::read_file;

// The file's bytes, or "" when it does not exist or cannot be read.
inline std::string read_text(const std::string& path) { return read_file(path).value_or(""); }

}  // namespace testsupport
