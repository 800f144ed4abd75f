// SPDX-License-Identifier: MIT
#include "probe/tests/macprobe_command.h"

#include <sstream>

namespace macprobe_test {

// Splits MACPROBE_EMULATOR at whitespace into leading arguments, then appends MACPROBE_PATH
// unsplit, so a path containing spaces stays one argument.
std::vector<std::string> macprobe_command() {
  std::vector<std::string> argv;
  std::istringstream emulator(MACPROBE_EMULATOR);
  for (std::string word; emulator >> word;) argv.push_back(word);
  argv.push_back(MACPROBE_PATH);
  return argv;
}

}  // namespace macprobe_test
