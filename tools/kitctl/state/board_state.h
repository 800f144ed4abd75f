// SPDX-License-Identifier: MIT
// What `kitctl state` reads of a board: its PWM channel, backlight, GPIO lines (from its first
// output line to its last) and input-driver modules, as the kernel shows them. Reading only:
// nothing is written, exported or loaded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/kitctl/doctor/check.h"

namespace kitctl::state {

// A value is empty when it was not read: because what holds it does not exist (an attribute
// of a channel or line that is not exported), or because the read failed, which `errors` of
// BoardState then says.
struct PwmState {
  unsigned channel;
  std::optional<bool> exported;
  std::optional<long long> period;  // nanoseconds
  std::optional<long long> duty_cycle;
  std::optional<std::string> polarity;
  std::optional<bool> enabled;
};

struct GpioLineState {
  int line;
  std::optional<int> output;  // the factory library's output line 1 to 7; none for another line
  std::optional<bool> exported;
  std::optional<std::string> direction;
  std::optional<long long> value;
};

struct ModuleState {
  std::string name;
  std::string file;
  std::optional<bool> loaded;
};

struct BoardState {
  std::string board;
  PwmState pwm;
  bool has_backlight;
  std::optional<long long> backlight;  // lcdbl
  std::vector<GpioLineState> gpio_lines;
  std::vector<ModuleState> modules;
  std::vector<std::string> errors;  // what could not be read, and why
};

BoardState read_board_state(const doctor::Board& board);

}  // namespace kitctl::state
