// SPDX-License-Identifier: MIT
#include "boardsim/server/board_reset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "boardsim/protocol/module_sysfs.h"
#include "boardsim/protocol/state_files.h"

namespace boardsim {
namespace {

// Puts a running board back by resetting its parts in turn, then emptying the logs and the list of
// loaded modules. The first step that fails ends the reset with its error, and the steps already
// done stay done.
bool empty_file(const char* path, std::string& error) {
  if (::truncate(path, 0) == 0) return true;
  error = std::string(path) + ": " + std::strerror(errno);
  return false;
}

// Under the module tools' lock, so that no insmod or rmmod is halfway through.
bool unload_modules(std::string& error) {
  // The descriptor serves only to carry the lock: closing it gives the lock up, on failure as on
  // success.
  const int lock = ::open(state::kModulesLock, O_RDWR | O_CLOEXEC);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    error = std::string(state::kModulesLock) + ": " + std::strerror(errno);
    if (lock >= 0) ::close(lock);
    return false;
  }
  bool emptied = empty_file(state::kLoadedModules, error);
  // Reached only once the list is empty, so a failed truncate keeps its own message.
  if (emptied && !state::show_loaded_modules({})) {
    error = std::string(state::kSysModule) + ": cannot take the modules away";
    emptied = false;
  }
  ::close(lock);
  return emptied;
}

}  // namespace

bool reset_board(const BoardParts& board, std::string& error) {
  if (!board.ble.reset(error)) return false;
  board.input.reset();
  board.sysfs.reset();
  for (const char* log : state::kLogs)
    if (!empty_file(log, error)) return false;
  return unload_modules(error);
}

}  // namespace boardsim
