// SPDX-License-Identifier: MIT
#include "tools/kitctl/escaped_text.h"

#include <algorithm>
#include <cstdio>

namespace kitctl {
namespace {

// The length of the valid UTF-8 sequence that `text` starts with (1 to 4), or 0 when its
// first byte does not start one: overlong forms, surrogates and values past U+10FFFF are not
// valid.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the bounds of the second byte, which rule out the invalid forms
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return length;
}

// A C0 control, DEL, or a C1 control (U+0080 to U+009F, two bytes in UTF-8).
bool is_control(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead < 0x20 || lead == 0x7f;
  return sequence.size() == 2 && lead == 0xc2 && static_cast<unsigned char>(sequence[1]) < 0xa0;
}

void append_escaped(std::string& out, const char* format, unsigned value) {
  char escaped[16];
  std::snprintf(escaped, sizeof escaped, format, value);
  out += escaped;
}

// The code point of a valid UTF-8 sequence.
char32_t decode_utf8(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t value = lead & (0x7fu >> sequence.size());
  for (const char c : sequence.substr(1))
    value = (value << 6) | (static_cast<unsigned char>(c) & 0x3fu);
  return value;
}

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Unicode's format characters (general category Cf) and the line and paragraph separators:
// invisible, yet they reorder what follows (U+202E right-to-left override, U+2066 to U+2069
// isolates), hide it (U+200B zero width space, the tags U+E0020 to U+E007F) or break the line
// (U+2028, U+2029). A name on the board holding one could make a line read otherwise.
constexpr CodeRange kFormatCharacters[] = {
    {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},   {0x06dd, 0x06dd},
    {0x070f, 0x070f},   {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x180e, 0x180e},
    {0x200b, 0x200f},   {0x2028, 0x202e},   {0x2060, 0x2064},   {0x2066, 0x206f},
    {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd}, {0x110cd, 0x110cd},
    {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
    {0xe0020, 0xe007f},
};

bool is_format_character(char32_t code) {
  return std::ranges::any_of(kFormatCharacters, [code](const CodeRange& range) {
    return code >= range.first && code <= range.last;
  });
}

}  // namespace

std::string table_text(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    const std::string_view sequence = text.substr(0, length == 0 ? 1 : length);
    if (length == 0 || is_control(sequence)) {
      for (const char c : sequence) append_escaped(out, "\\x%02x", static_cast<unsigned char>(c));
    } else if (const char32_t code = decode_utf8(sequence); is_format_character(code)) {
      append_escaped(out, code > 0xffff ? "\\U%08x" : "\\u%04x", code);
    } else if (sequence == "\\") {
      out += "\\\\";
    } else {
      out += sequence;
    }
    text.remove_prefix(sequence.size());
  }
  return out;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    const std::string_view sequence = text.substr(0, length == 0 ? 1 : length);
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (length == 0) {
      append_escaped(out, "\\udc%02x", lead);
    } else if (is_control(sequence)) {
      // A C1 control's code point is its second byte.
      append_escaped(out, "\\u%04x", static_cast<unsigned char>(sequence.back()));
    } else if (const char32_t code = decode_utf8(sequence); is_format_character(code)) {
      // Beyond the first plane as a surrogate pair, as JSON writes such characters.
      if (code > 0xffff) {
        append_escaped(out, "\\u%04x", 0xd800 + ((code - 0x10000) >> 10));
        append_escaped(out, "\\u%04x", 0xdc00 + ((code - 0x10000) & 0x3ff));
      } else {
        append_escaped(out, "\\u%04x", code);
      }
    } else if (sequence == "\"" || sequence == "\\") {
      out += '\\';
      out += sequence;
    } else {
      out += sequence;
    }
    text.remove_prefix(sequence.size());
  }
  return out + "\"";
}

}  // namespace kitctl
