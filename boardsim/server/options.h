// SPDX-License-Identifier: MIT
// boardsim's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace boardsim {

enum class TtyMode { kPty, kNone, kRegularFile };
enum class BleMode { kMac, kNone, kError, kEcho, kBytes, kHangUp };

struct BleReplyOptions {
  BleMode mode = BleMode::kMac;
  std::string mac = "0C1B2A3D4E5F";
  std::string bytes;  // for BleMode::Bytes, escapes already decoded
  int split_ms = 0;   // > 0: first half, pause, rest
  int drip_ms = 0;    // > 0: one byte at a time, this far apart
};

// What the command line asks for: a board, or only the help or version text.
enum class Request { kBoard, kHelp, kVersion };

struct Options {
  TtyMode tty = TtyMode::kPty;
  BleReplyOptions ble;
  bool dump_to_stderr = false;
  std::string dump_file;
  bool quiet = false;
  std::size_t record_size = 0;  // 16 or 24; 0: that of COMMAND's architecture
  std::string trace_vcd;        // the VCD trace of the whole run goes here when set
  std::string name;             // reachable as `boardsim feed|dump --board NAME` when set
  std::vector<std::string> command;
  Request request = Request::kBoard;
};

// Parses the arguments after the program name; nothing (with `error` set) when they are wrong.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

// 16 or 24 from "16" or "24"; nothing otherwise.
std::optional<std::size_t> parse_record_size(const char* text);

// A board name: 1 to 64 letters, digits, '.', '_' or '-', not starting with '.'.
bool valid_board_name(const std::string& name);

// Decodes \r \n \t \0 \\ and \xHH; nothing when an escape is malformed.
std::optional<std::string> decode_escapes(const std::string& text);

extern const char* const kUsage;

}  // namespace boardsim
