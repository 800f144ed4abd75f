// SPDX-License-Identifier: MIT
// Cutting the BLE module's MAC address out of its reply to "AT+BLEMAC?".
#pragma once

#include <cstddef>

namespace macprobe {

inline constexpr char kReplyMarker[] = "BLEMAC:";
inline constexpr std::size_t kAddressBufferSize = 128;

// Copies the text behind the first "BLEMAC:" in the zero-terminated `reply`, less the one
// closing character the module ends its reply with and at most 127 characters, into
// `address` and terminates it. Returns false, writing nothing, when there is no marker.
bool extract_ble_mac(const char* reply, char (&address)[kAddressBufferSize]);

}  // namespace macprobe
