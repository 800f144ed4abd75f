// SPDX-License-Identifier: MIT
#include "probe/mac_extract.h"

#include <algorithm>
#include <cstring>

namespace macprobe {

bool extract_ble_mac(const char* reply, char (&address)[kAddressBufferSize]) {
  const char* marker = std::strstr(reply, kReplyMarker);
  if (marker == nullptr) return false;
  const char* rest = marker + (sizeof kReplyMarker - 1);
  const std::size_t rest_length = std::strlen(rest);
  // The last character received closes the reply (its line end) and is no part of the address.
  const std::size_t length =
      rest_length == 0 ? 0 : std::min(rest_length - 1, kAddressBufferSize - 1);
  std::memcpy(address, rest, length);
  address[length] = '\0';
  return true;
}

}  // namespace macprobe
