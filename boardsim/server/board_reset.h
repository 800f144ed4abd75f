// SPDX-License-Identifier: MIT
// A reset of the running board: everything a command or a test can change goes back to its
// state at boot, so that what one test did never shows in the next.
#pragma once

#include <string>

#include "boardsim/server/ble_module.h"
#include "boardsim/server/input_fuse.h"
#include "boardsim/server/sysfs_fuse.h"

namespace boardsim {

struct BoardParts {
  SysfsServer& sysfs;
  InputServer& input;
  BleModule& ble;
};

// The BLE module and its line, the event devices' queues, the sysfs classes, the logs and
// the list of loaded modules, in that order: nothing the parts log before their reset
// survives it. False (with `error` set) when a part cannot be reset.
bool reset_board(const BoardParts& board, std::string& error);

}  // namespace boardsim
