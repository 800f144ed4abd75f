// SPDX-License-Identifier: MIT
#include "testsupport/ble_log.h"

#include <chrono>
#include <thread>
#include <vector>

#include "boards/client/board.h"

namespace testsupport {
namespace {

std::string joined(const std::vector<std::string>& chunks) {
  std::string all;
  for (const std::string& chunk : chunks) all += chunk;
  return all;
}

}  // namespace

std::string ble_received_text() { return joined(kit::boards::ble_received()); }

std::string ble_sent_text() { return joined(kit::boards::ble_sent()); }

// Polls every 2 ms and compares the whole log, not its tail, so bytes left from an exchange before
// the last reset was due keep it from matching until the 20 seconds are over.
bool ble_module_handled(const std::string& bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The log is compared before the clock is read, so bytes already there succeed without a sleep.
  while (ble_received_text() != bytes) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testsupport
