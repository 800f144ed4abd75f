// SPDX-License-Identifier: MIT
#include <cstdint>
#include <span>

#include <boardkit/panel/input.h>
#include "common/export.h"
#include "panel/key_maps.h"
#include "panel/shared_word.h"

using kit::panel::keyexMap;
using kit::panel::keyMap;
using kit::panel::load_word;
using kit::panel::store_word;

namespace {

constexpr bool keys_follow_index(std::span<const kit::panel::KeyMapEntry> table) {
  for (const auto& row : table)
    if (row.key != row.index + 1) return false;
  return true;
}
static_assert(keys_follow_index(keyMap) && keys_follow_index(keyexMap));

constexpr std::int32_t kRelease = 0;
constexpr std::int32_t kPress = 1;

// The rows of keys 104 to 107 come first: their releases and presses decide the flag that
// gates key 103, whose rows open the table.
constexpr std::span<const kit::panel::KeyMapEntry> kFlagKeyRows{keyexMap.begin() + 2,
                                                                keyexMap.end()};
constexpr std::span<const kit::panel::KeyMapEntry> kGatedKeyRows{keyexMap.begin(), 2};

}  // namespace

extern "C" {

KIT_API std::int32_t keyexFlag = 0;

KIT_API std::int32_t retKey(std::int32_t code, std::int32_t value) {
  for (const auto& row : keyMap)
    if (row.code == code && row.value == value) return row.key;
  return 0;
}

// Releasing 107 returns 11 and sets the flag; releasing 103 then returns 0 until a press of 104 to
// 107 clears the flag, after which it returns 3.
KIT_API std::int32_t retKeyex(std::int32_t code, std::int32_t value) {
  for (const auto& row : kFlagKeyRows) {
    if (row.code != code) continue;
    if (value == kRelease) {
      store_word(keyexFlag, 1);
      return row.key;
    }
    // Auto-repeat arrives as value 2, matches neither test and leaves the flag alone. A press only
    // clears the flag; the loop runs on and the function ends up returning 0.
    if (value == kPress && load_word(keyexFlag) == 1) store_word(keyexFlag, 0);
  }
  // Reached for every event except a release of keys 104 to 107, which has already returned.
  for (const auto& row : kGatedKeyRows)
    if (row.code == code && value == kRelease && load_word(keyexFlag) == 0) return row.key;
  return 0;
}

}  // extern "C"
