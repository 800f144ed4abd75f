// SPDX-License-Identifier: MIT
// A line of a board's change stream as the panel's log shows it: what was written to the
// board, fed to it, asked of it and said on its serial line, and its own start, resets and
// stop, its time left for the board's link to set. The lines with a part's new state are
// shown as the state itself, not logged: nothing for them.
#pragma once

#include <optional>

#include "boards/panel/board_link.h"
#include "boardsim/protocol/change_stream.h"

namespace board_panel {

std::optional<LogEntry> change_log_entry(const boardsim::state::Change& change);

}  // namespace board_panel
