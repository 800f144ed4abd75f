// SPDX-License-Identifier: MIT
// The names evtest prints for the event types, the sync and relative-axis codes and the board's
// keys, as <linux/input-event-codes.h> defines them: what `boardsim feed` takes and `boardsim
// watch` prints. Any other code is given and shown as its number.
#pragma once

#include <linux/input.h>

#include <optional>
#include <span>
#include <string_view>

namespace boardsim {

struct InputName {
  std::string_view name;
  unsigned type;  // of the code; for an event type, the type itself
  unsigned number;
};

inline constexpr InputName kTypeNames[] = {
    {"EV_SYN", EV_SYN, EV_SYN}, {"EV_KEY", EV_KEY, EV_KEY},
    {"EV_REL", EV_REL, EV_REL}, {"EV_ABS", EV_ABS, EV_ABS},
    {"EV_MSC", EV_MSC, EV_MSC}, {"EV_SW", EV_SW, EV_SW},
    {"EV_LED", EV_LED, EV_LED}, {"EV_SND", EV_SND, EV_SND},
    {"EV_REP", EV_REP, EV_REP}, {"EV_FF", EV_FF, EV_FF},
    {"EV_PWR", EV_PWR, EV_PWR}, {"EV_FF_STATUS", EV_FF_STATUS, EV_FF_STATUS},
};

inline constexpr InputName kCodeNames[] = {
    {"SYN_REPORT", EV_SYN, SYN_REPORT},
    {"SYN_CONFIG", EV_SYN, SYN_CONFIG},
    {"SYN_MT_REPORT", EV_SYN, SYN_MT_REPORT},
    {"SYN_DROPPED", EV_SYN, SYN_DROPPED},
    {"REL_X", EV_REL, REL_X},
    {"REL_Y", EV_REL, REL_Y},
    {"REL_Z", EV_REL, REL_Z},
    {"REL_RX", EV_REL, REL_RX},
    {"REL_RY", EV_REL, REL_RY},
    {"REL_RZ", EV_REL, REL_RZ},
    {"REL_HWHEEL", EV_REL, REL_HWHEEL},
    {"REL_DIAL", EV_REL, REL_DIAL},
    {"REL_WHEEL", EV_REL, REL_WHEEL},
    {"REL_MISC", EV_REL, REL_MISC},
    {"KEY_UP", EV_KEY, KEY_UP},
    {"KEY_PAGEUP", EV_KEY, KEY_PAGEUP},
    {"KEY_LEFT", EV_KEY, KEY_LEFT},
    {"KEY_RIGHT", EV_KEY, KEY_RIGHT},
    {"KEY_END", EV_KEY, KEY_END},
};

// The name of `number` among `names` of `type` (any type when none), or nothing.
inline std::optional<std::string_view> input_name(std::span<const InputName> names,
                                                  std::optional<unsigned> type, unsigned number) {
  for (const InputName& named : names)
    if (named.number == number && (!type || named.type == *type)) return named.name;
  return std::nullopt;
}

}  // namespace boardsim
