// SPDX-License-Identifier: MIT
// A readable account of the board's state (PWM channels, backlight, GPIO lines, loaded
// modules), read from the board's own files so it also works from inside the board.
#pragma once

#include <string>

namespace boardsim {

std::string board_state_text();

}  // namespace boardsim
