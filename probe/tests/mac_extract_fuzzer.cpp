// SPDX-License-Identifier: MIT
// Any reply one read can deliver: the extraction must stay inside its buffers and agree
// with a plain string model of the rule.
#include "probe/mac_extract.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kReplyBufferSize = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char reply[kReplyBufferSize] = {};
  std::memcpy(reply, data, std::min(size, kReplyBufferSize - 1));
  char address[macprobe::kAddressBufferSize];
  std::memset(address, 0x5a, sizeof address);

  const bool found = macprobe::extract_ble_mac(reply, address);

  const std::string_view text(reply);
  const std::size_t marker = text.find(macprobe::kReplyMarker);
  if (found != (marker != std::string_view::npos)) std::abort();
  if (!found) {
    if (std::any_of(address, address + sizeof address, [](char c) { return c != 0x5a; }))
      std::abort();
    return 0;
  }
  const std::string_view rest = text.substr(marker + std::strlen(macprobe::kReplyMarker));
  const std::string_view expected =
      rest.substr(0, rest.empty() ? 0 : std::min<std::size_t>(rest.size() - 1, 127));
  if (std::memchr(address, '\0', sizeof address) == nullptr) std::abort();
  if (std::string_view(address) != expected) std::abort();
  return 0;
}
