// SPDX-License-Identifier: MIT
// boardsim's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace boardsim {

enum class TtyMode { Pty, None, RegularFile };
enum class BleMode { Mac, None, Error, Echo, Bytes, HangUp };

struct BleReplyOptions {
  BleMode mode = BleMode::Mac;
  std::string mac = "0C1B2A3D4E5F";
  std::string bytes;  // for BleMode::Bytes, escapes already decoded
  int split_ms = 0;   // > 0: first half, pause, rest
  int drip_ms = 0;    // > 0: one byte at a time, this far apart
};

struct Options {
  TtyMode tty = TtyMode::Pty;
  BleReplyOptions ble;
  bool dump_to_stderr = false;
  std::string dump_file;
  bool quiet = false;
  std::vector<std::string> command;
};

// Parses the arguments after the program name; nothing (with `error` set) when they are wrong.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

// Decodes \r \n \t \0 \\ and \xHH; nothing when an escape is malformed.
std::optional<std::string> decode_escapes(const std::string& text);

extern const char* const kUsage;

}  // namespace boardsim
