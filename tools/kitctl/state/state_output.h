// SPDX-License-Identifier: MIT
// The two forms of `kitctl state`: tables for people, one JSON document for programs.
#pragma once

#include <cstdio>

#include "tools/kitctl/state/board_state.h"

namespace kitctl::state {

// A table per part of the board (PWM channel, backlight, GPIO lines with the factory output
// each one is, modules). A value shows as "-" where there is none (an unexported channel's
// period) and "?" where it could not be read; text read from the board shows with its
// control bytes escaped.
void print_state_table(std::FILE* out, const BoardState& state);

// {"board", "pwm": {"chip", "channel", "exported", "period", "duty_cycle", "polarity",
// "enabled"}, "backlight": {"lcdbl"} (Tarnel only), "gpio": [{"line", "output", "exported",
// "direction", "value"}, …], "modules": [{"module", "file", "loaded"}, …], "errors": […]};
// null where nothing was read (or, for "output", for the line that is not the kit's).
void print_state_json(std::FILE* out, const BoardState& state);

}  // namespace kitctl::state
