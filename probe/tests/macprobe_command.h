// SPDX-License-Identifier: MIT
// How a test starts the built macprobe: through the emulator in cross builds.
#pragma once

#include <string>
#include <vector>

namespace macprobe_test {

// The command line that starts the built macprobe on this machine.
std::vector<std::string> macprobe_command();

}  // namespace macprobe_test
