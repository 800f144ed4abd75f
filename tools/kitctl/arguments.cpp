// SPDX-License-Identifier: MIT
#include "tools/kitctl/arguments.h"

#include <getopt.h>
#include <charconv>

namespace kitctl {

int usage_error(const std::string& message) {
  return kit::cli::usage_error(kToolName, "%s", message.c_str());
}

std::optional<std::int64_t> parse_decimal(std::string_view text, std::int64_t low,
                                          std::int64_t high) {
  // from_chars takes a leading '-' but not a '+', so "+5" loses its sign here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping short of the end means trailing characters, as in "12a"; a number too large for 64
  // bits comes back as an error instead of wrapping.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_hex(std::string_view text, std::uint32_t high) {
  // In base 16 from_chars knows no prefix: it would read the 0 of "0x1F" and stop at the x.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > high) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool append_hex_bytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  // Pairs are gathered apart from the caller's vector: "31zz" yields 0x31 and then fails, and
  // `bytes` must not keep that 0x31.
  std::vector<std::uint8_t> parsed;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    // The end is checked too, because "3g" would otherwise pass as the single digit 3.
    if (error != std::errc() || end != text.data() + i + 2) return false;
    parsed.push_back(byte);
  }
  bytes.insert(bytes.end(), parsed.begin(), parsed.end());
  return true;
}

int restart_getopt(std::span<char*> args) {
  optind = 0;  // 0, not 1: glibc then also forgets where it was inside a group of short options
  opterr = 0;
  return static_cast<int>(args.size());
}

}  // namespace kitctl
