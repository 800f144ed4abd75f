// SPDX-License-Identifier: MIT
// Reading a whole file in a test.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

// The file's bytes, or nothing when it does not exist or cannot be read.
std::optional<std::string> read_file(const std::string& path);
// The file's bytes, or "" when it does not exist or cannot be read.
std::string read_text(const std::string& path);

}  // namespace testsupport
