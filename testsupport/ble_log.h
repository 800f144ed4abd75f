// SPDX-License-Identifier: MIT
// The board's BLE module as a test sees it through its logs.
#pragma once

#include <string>

namespace testsupport {

// All the module received, or sent, since the board was last reset.
std::string ble_received_text();
std::string ble_sent_text();

// Waits (bounded, generous for qemu) until the module has received and handled `bytes`, all it
// got since the board was last reset: its answer to them, if any, is then in ble_sent_text().
bool ble_module_handled(const std::string& bytes);

}  // namespace testsupport
