// SPDX-License-Identifier: MIT
// Mounted over the system shell inside the board: records the command line of every
// "sh -c LINE" byte for byte, then runs the real shell with the same arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "boardsim/protocol/state_files.h"

namespace {

// The operand that -c makes the command string: the first one after the options, as the
// shell itself parses them (-c may be combined with other flags, -o takes a value).
const char* command_string(int argc, char** argv) {
  bool has_c = false;
  int i = 1;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0 || std::strcmp(arg, "-") == 0) {
      ++i;
      break;
    }
    if (arg[0] != '-' && arg[0] != '+') break;
    if (std::strcmp(arg + 1, "o") == 0) {
      ++i;
      continue;
    }
    if (arg[0] == '-' && std::strchr(arg + 1, 'c') != nullptr) has_c = true;
  }
  return has_c && i < argc ? argv[i] : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* line = command_string(argc, argv)) {
    const int fd = ::open(boardsim::state::kShellCommands, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      // One write per record: appends from concurrent shells never interleave.
      const std::string record = boardsim::state::encode_record({line});
      if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
        std::perror("boardsim shell log");
      ::close(fd);
    }
  }
  ::execv(boardsim::state::kRealShell, argv);
  std::fprintf(stderr, "boardsim: cannot run the real shell %s: %s\n", boardsim::state::kRealShell,
               std::strerror(errno));
  return 127;
}
