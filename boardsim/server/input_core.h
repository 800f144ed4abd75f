// SPDX-License-Identifier: MIT
// The board's two input devices as their drivers declare them, and the kernel's input core
// between a device and its readers: which reported events reach the readers, and when. A
// record written into an event device takes the same path as a driver's report, as through
// evdev's write. Not thread-safe: the caller holds the device's lock.
#pragma once

#include <linux/input.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace boardsim {

struct InputDevice {
  std::string_view file;  // below /dev/input
  std::string_view name;  // as the board's driver calls its input device
  unsigned event_type;    // the one event class the device reports besides EV_SYN
  std::array<unsigned, 5> codes;
  std::size_t code_count;

  std::span<const unsigned> declared_codes() const { return std::span(codes).first(code_count); }
};

inline constexpr std::array<InputDevice, 2> kInputDevices = {{
    {"event1", "rotary-encoder", EV_REL, {REL_X}, 1},
    {"event2", "gpio-keys", EV_KEY, {KEY_UP, KEY_PAGEUP, KEY_LEFT, KEY_RIGHT, KEY_END}, 5},
}};

struct InputEvent {
  std::uint16_t type;
  std::uint16_t code;
  std::int32_t value;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

class InputCore {
 public:
  explicit InputCore(const InputDevice& device);

  // Takes one event reported on the device and appends to `delivered` what reaches the
  // readers now: nothing, or a whole packet ending in a SYN_REPORT.
  void report(const InputEvent& event, std::vector<InputEvent>& delivered);
  // As at boot: no key down, nothing pending.
  void reset();

 private:
  // Whether the event joins the packet being gathered (and the key state it changes).
  bool accept(const InputEvent& event);
  bool declares(unsigned type, unsigned code) const;

  const InputDevice& device_;
  std::bitset<KEY_CNT> keys_down_;
  std::vector<InputEvent> pending_;
  std::size_t packet_limit_;
};

}  // namespace boardsim
