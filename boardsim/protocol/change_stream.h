// SPDX-License-Identifier: MIT
// The board's change stream: one line for every change the board sees, stamped with the time
// since the board started. Written by boardsim's threads and its module tools, read by
// `boardsim events`, the traces and the panel's log. A line is
//   TIME KIND[ KEY=VALUE]...\n
// TIME in decimal microseconds of the monotonic clock since the board started, KIND a word of
// lower-case letters and '-', each VALUE escaped by escape_change_value, so that no value holds
// a blank or a line feed and no byte of the board's can forge a line or a field.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boardsim::state {

inline constexpr const char* kChangeStream = "/run/boardsim/changes";
// The monotonic clock's nanoseconds when the board started, in decimal: the stream's zero.
inline constexpr const char* kClockOrigin = "/run/boardsim/clock-origin";
// The stream lives in the board's memory: past this size only one `full` line is added, so a
// flood of changes cannot take the machine's memory, and the board's `stop` line, which its
// followers wait for. A reset does not empty it: followers read on from where they are.
inline constexpr off_t kChangeStreamLimit = 64 << 20;

struct ChangeField {
  std::string_view key;
  std::string value;
};

// Bytes 0x21 to 0x7e but the backslash stay as they are; a backslash is "\\" and any other byte
// (a blank, a control, a byte of UTF-8) "\xHH": the escapes boardsim's --ble-bytes reads.
inline std::string escape_change_value(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte > 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

inline std::string change_line(std::uint64_t micros, std::string_view kind,
                               const std::vector<ChangeField>& fields) {
  std::string line = std::to_string(micros);
  line += ' ';
  line += kind;
  for (const ChangeField& field : fields) {
    line += ' ';
    line += field.key;
    line += '=';
    line += escape_change_value(field.value);
  }
  line += '\n';
  return line;
}

inline std::uint64_t monotonic_nanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// The board's start as kClockOrigin holds it; 0 when it cannot be read.
inline std::uint64_t read_clock_origin() {
  const int fd = ::open(kClockOrigin, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  return n > 0 ? std::strtoull(text, nullptr, 10) : 0;
}

// Appends one change to the stream open at `fd` (O_APPEND) in one write, the time taken under
// the file's lock so that the lines of every writer stay in the order of their times. The
// caller serialises its own threads: they share one open file, whose lock they share too.
// False when the line could not be written.
inline bool append_change(int fd, std::uint64_t origin, std::string_view kind,
                          const std::vector<ChangeField>& fields) {
  if (::flock(fd, LOCK_EX) != 0) return false;
  const std::uint64_t now = monotonic_nanoseconds();
  const std::uint64_t micros = now > origin ? (now - origin) / 1000 : 0;
  std::string line = change_line(micros, kind, fields);
  struct stat st {};
  bool written = ::fstat(fd, &st) == 0;
  if (written && kind != "stop" &&
      st.st_size + static_cast<off_t>(line.size()) > kChangeStreamLimit) {
    // The `full` line itself goes past the limit, so it is written once.
    line = st.st_size <= kChangeStreamLimit ? change_line(micros, "full", {}) : "";
  }
  if (written && !line.empty())
    written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::flock(fd, LOCK_UN);
  return written;
}

// One line of the stream, taken apart; its values unescaped.
struct Change {
  std::uint64_t micros = 0;
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of `key`, or nothing when the line has no such field.
  std::optional<std::string> field(std::string_view key) const {
    for (const auto& [name, value] : fields)
      if (name == key) return value;
    return std::nullopt;
  }
};

inline std::optional<std::string> unescape_change_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    if (i + 3 >= text.size()) return std::nullopt;
    if (text[i + 1] != 'x' || hex(text[i + 2]) < 0 || hex(text[i + 3]) < 0) return std::nullopt;
    out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
    i += 3;
  }
  return out;
}

// A line without its line feed; nothing when it is not a line of the stream.
inline std::optional<Change> parse_change_line(std::string_view line) {
  Change change;
  std::size_t at = line.find(' ');
  const std::string_view time = line.substr(0, at);
  if (time.empty() || time.size() > 19 || time.find_first_not_of("0123456789") != time.npos)
    return std::nullopt;
  change.micros = std::strtoull(std::string(time).c_str(), nullptr, 10);
  if (at == line.npos) return std::nullopt;
  line.remove_prefix(at + 1);
  at = line.find(' ');
  change.kind = std::string(line.substr(0, at));
  if (change.kind.empty() ||
      change.kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos)
    return std::nullopt;
  while (at != line.npos) {
    line.remove_prefix(at + 1);
    at = line.find(' ');
    const std::string_view field = line.substr(0, at);
    const std::size_t equals = field.find('=');
    if (equals == 0 || equals == field.npos) return std::nullopt;
    auto value = unescape_change_value(field.substr(equals + 1));
    if (!value) return std::nullopt;
    change.fields.emplace_back(std::string(field.substr(0, equals)), std::move(*value));
  }
  return change;
}

}  // namespace boardsim::state
