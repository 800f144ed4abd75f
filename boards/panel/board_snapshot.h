// SPDX-License-Identifier: MIT
// The board's state as the page draws it, one JSON document: the backlight, the model's PWM
// channel, its output lines and untouched line, the loaded modules, the serial line's last
// exchange and the keys the page offers.
#pragma once

#include <string>

#include "boards/board_table.h"
#include "boards/panel/board_link.h"

namespace board_panel {

std::string board_snapshot_json(BoardLink& link, const kit::boards::Board& board);

// One log entry as the page shows it.
std::string log_entry_json(const LogEntry& entry);

}  // namespace board_panel
