// SPDX-License-Identifier: MIT
// The two key tables: which event code (and, for the encoder, which value) yields which key
// value. The index column numbers the rows through both tables; no lookup reads it.
#pragma once

#include <array>
#include <cstdint>

namespace kit::panel {

struct KeyMapEntry {
  std::int32_t index;
  std::int32_t code;
  std::int32_t value;
  std::int32_t key;
};

// Encoder: code 0 is one step of the relative X axis, +1 or -1.
inline constexpr std::array<KeyMapEntry, 2> keyMap{{
    {0, 0, 1, 1},
    {1, 0, -1, 2},
}};

// Keys KEY_UP (103), KEY_PAGEUP (104), KEY_LEFT (105), KEY_RIGHT (106), KEY_END (107).
// retKeyex stops at the first row of a code, so the value-1 rows are never returned.
inline constexpr std::array<KeyMapEntry, 10> keyexMap{{
    {2, 103, 0, 3},
    {3, 103, 1, 4},
    {4, 104, 0, 5},
    {5, 104, 1, 6},
    {6, 105, 0, 7},
    {7, 105, 1, 8},
    {8, 106, 0, 9},
    {9, 106, 1, 10},
    {10, 107, 0, 11},
    {11, 107, 1, 12},
}};

}  // namespace kit::panel
