// SPDX-License-Identifier: MIT
// Text from the board (whatever bytes a write carried) as a JSON string that is always valid:
// quotes, backslashes and control bytes escaped, and every byte above 0x7f written as the
// code point of the same number, so that no byte sequence can end the string or break UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace board_panel {

inline std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace board_panel
