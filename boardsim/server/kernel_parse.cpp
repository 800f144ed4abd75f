// SPDX-License-Identifier: MIT
#include "boardsim/server/kernel_parse.h"

#include <cerrno>
#include <limits>

namespace boardsim {
namespace {

// Parses numbers and words written to the simulated attributes. The unsigned 64-bit parse does the
// digit work; the signed one takes off a minus sign and checks the range, and the 32-bit forms
// narrow the results of these two. Error codes are passed up unchanged, and the output is written
// only on success.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Not below base 8, 10 or 16, so the digit loop stops at such a character.
  return 99;
}

bool is_hex_digit(char c) { return digit_value(c) < 16; }

}  // namespace

int kstrtoull(std::string_view text, unsigned base, std::uint64_t& out) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // The kernel's radix fix-up: a "0x" prefix counts only when a hex digit follows it.
  if (base == 0 || base == 16) {
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        is_hex_digit(text[2])) {
      text.remove_prefix(2);
      base = 16;
    } else if (base == 0) {
      // The leading 0 is left in the text as a digit, so a lone "0" still parses, as octal zero.
      base = (!text.empty() && text[0] == '0') ? 8 : 10;
    }
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  bool overflow = false;
  while (digits < text.size()) {
    const int d = digit_value(text[digits]);
    if (d >= static_cast<int>(base)) break;
    // Checked before the multiplication, which would wrap. In base 10, after 1844674407370955161 a
    // digit 5 just fits, while for 6 the bound drops to 1844674407370955160 and overflow is set.
    // The loop still runs on, so malformed text gets -EINVAL even when its number is too large.
    if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base)
      overflow = true;
    value = value * base + static_cast<unsigned>(d);
    ++digits;
  }
  if (digits == 0) return -EINVAL;
  text.remove_prefix(digits);
  if (!text.empty() && text[0] == '\n') text.remove_prefix(1);
  if (!text.empty()) return -EINVAL;
  if (overflow) return -ERANGE;
  out = value;
  return 0;
}

int kstrtoll(std::string_view text, unsigned base, std::int64_t& out) {
  std::uint64_t magnitude = 0;
  if (!text.empty() && text[0] == '-') {
    const int rc = kstrtoull(text.substr(1), base, magnitude);
    if (rc != 0) return rc;
    // A negative number may reach 2^63, one more than a positive one.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return -ERANGE;
    // Negated as unsigned, where wrapping is defined: 2^63 becomes the smallest int64_t.
    out = static_cast<std::int64_t>(0 - magnitude);
    return 0;
  }
  const int rc = kstrtoull(text, base, magnitude);
  if (rc != 0) return rc;
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return -ERANGE;
  out = static_cast<std::int64_t>(magnitude);
  return 0;
}

int kstrtou32(std::string_view text, unsigned base, std::uint32_t& out) {
  std::uint64_t value = 0;
  const int rc = kstrtoull(text, base, value);
  if (rc != 0) return rc;
  if (value > std::numeric_limits<std::uint32_t>::max()) return -ERANGE;
  out = static_cast<std::uint32_t>(value);
  return 0;
}

int kstrtos32(std::string_view text, unsigned base, std::int32_t& out) {
  std::int64_t value = 0;
  const int rc = kstrtoll(text, base, value);
  if (rc != 0) return rc;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return -ERANGE;
  out = static_cast<std::int32_t>(value);
  return 0;
}

bool sysfs_streq(std::string_view written, std::string_view word) {
  if (!written.empty() && written.back() == '\n') written.remove_suffix(1);
  return written == word;
}

}  // namespace boardsim
