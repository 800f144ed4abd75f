// SPDX-License-Identifier: MIT
#include "boardsim/server/input_core.h"

#include <algorithm>

namespace boardsim {
namespace {

// The events the core gathers before it closes a packet itself: its estimate of one packet
// (a SYN_REPORT, one event per relative axis, seven for keys and the like), as the kernel
// sizes a device's buffer of values when the driver registers it.
std::size_t packet_limit_of(const InputDevice& device) {
  const std::size_t axes = device.event_type == EV_REL ? device.code_count : 0;
  return 1 + axes + 7;
}

}  // namespace

InputCore::InputCore(const InputDevice& device)
    : device_(device), packet_limit_(packet_limit_of(device)) {}

void InputCore::reset() {
  keys_down_.reset();
  pending_.clear();
}

bool InputCore::declares(unsigned type, unsigned code) const {
  if (type != device_.event_type) return false;
  const auto codes = device_.declared_codes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool InputCore::accept(const InputEvent& event) {
  switch (event.type) {
    case EV_SYN:
      return event.code == SYN_REPORT || event.code == SYN_CONFIG || event.code == SYN_MT_REPORT;
    case EV_KEY: {
      if (!declares(event.type, event.code)) return false;
      // An autorepeat passes without touching the key's state; otherwise only a change of
      // state does, so a release of a key that is up, or a second press, reaches nobody.
      if (event.value == 2) return true;
      const bool down = event.value != 0;
      if (keys_down_[event.code] == down) return false;
      keys_down_[event.code] = down;
      return true;
    }
    case EV_REL:
      return declares(event.type, event.code) && event.value != 0;
    default:
      return false;  // a type the device does not report
  }
}

void InputCore::report(const InputEvent& event, std::vector<InputEvent>& delivered) {
  if (!accept(event)) return;
  pending_.push_back(event);
  const bool closes = event.type == EV_SYN && event.code == SYN_REPORT;
  if (closes) {
    // A SYN_REPORT with nothing before it since the last one is dropped.
    if (pending_.size() >= 2) delivered.insert(delivered.end(), pending_.begin(), pending_.end());
    pending_.clear();
  } else if (pending_.size() >= packet_limit_) {
    // The core's own SYN_REPORT carries 1, telling it from a driver's.
    pending_.push_back({EV_SYN, SYN_REPORT, 1});
    delivered.insert(delivered.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
}

}  // namespace boardsim
