// SPDX-License-Identifier: MIT
// Helpers for the tests that drive the readers through the simulated board's event devices.
#pragma once

#include <gtest/gtest.h>
#include <linux/input.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <boardkit/panel/input.h>
#include "boards/client/board.h"
#include "testsupport/shared_word.h"

namespace panel_test {

constexpr int kEncoderDevice = 1;
constexpr int kKeyDevice = 2;
constexpr std::int32_t kPress = 1, kRelease = 0, kRepeat = 2;

inline void step(std::int32_t direction) {
  kit::boards::feed_event(kEncoderDevice, EV_REL, REL_X, direction);
}
inline void key(std::uint16_t code, std::int32_t value) {
  kit::boards::feed_event(kKeyDevice, EV_KEY, code, value);
}

// The host and the readers share these words; the tests read them the way the library does.
using testsupport::set_shared;
using testsupport::shared;

// Waits (bounded, generous enough for qemu and the sanitizers) until the condition holds.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

inline bool slot_becomes(std::int32_t value) {
  return eventually([value] { return psbGetValue() == value; });
}

// The key reader's flag is the one thing a key press changes; once it shows the effect of
// the latest fed event, every event fed before it has been read and mapped.
inline bool key_flag_becomes(std::int32_t value) {
  return eventually([value] { return shared(keyexFlag) == value; });
}

// Records every change of the key slot as the host polls it without pause. A reader pauses
// 1 ms after each record, so a value it stores stays long enough to be seen.
class SlotWatcher {
 public:
  SlotWatcher() : seen_{psbGetValue()}, thread_([this] { watch(); }) {}
  ~SlotWatcher() { stop(); }
  std::vector<std::int32_t> stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  void watch() {
    while (running_) {
      const std::int32_t value = psbGetValue();
      if (value != seen_.back()) seen_.push_back(value);
      std::this_thread::yield();
    }
    if (const std::int32_t last = psbGetValue(); last != seen_.back()) seen_.push_back(last);
  }
  std::atomic<bool> running_{true};
  std::vector<std::int32_t> seen_;
  std::thread thread_;
};

}  // namespace panel_test
