// SPDX-License-Identifier: MIT
// What the panel knows of the board beyond its row of the board table: the keys it offers as
// buttons (the codes the board's key device reports, and the key of the computer's keyboard
// that presses each when the page has focus) and the backlight levels the panel library writes.
#pragma once

#include <linux/input.h>

#include <string_view>

namespace board_panel {

struct PanelKey {
  unsigned code;
  std::string_view name;
  std::string_view keyboard;  // KeyboardEvent.key
};

inline constexpr PanelKey kPanelKeys[] = {
    {KEY_UP, "KEY_UP", "ArrowUp"},       {KEY_PAGEUP, "KEY_PAGEUP", "PageUp"},
    {KEY_LEFT, "KEY_LEFT", "ArrowLeft"}, {KEY_RIGHT, "KEY_RIGHT", "ArrowRight"},
    {KEY_END, "KEY_END", "Enter"},
};

// The value backlightLv0 to backlightLv6 write into lcdbl, by level.
inline constexpr int kBacklightLevelValues[] = {210, 175, 140, 105, 70, 35, 0};

}  // namespace board_panel
