// SPDX-License-Identifier: MIT
// One line of `kitctl doctor`'s report, the board it checks for, and the small file helpers
// every family of checks shares. Nothing here writes to the board.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kitctl::doctor {

enum class Status { kOk, kWarn, kFail };

std::string_view status_name(Status status);

struct CheckResult {
  std::string check;  // what was looked at, e.g. "pwm.channel" or "module.gpio_keys"
  Status status;
  std::string detail;  // what was found
  std::string fix;     // what to do about it; empty when there is nothing to do
};

using Report = std::vector<CheckResult>;

// What differs between the boards the kit knows.
struct BoardProfile {
  std::string_view name;
  unsigned pwm_channel;
  bool has_backlight;
  std::vector<std::string_view> libraries;  // lib<name>.so a host of this board loads
};

// "tarnel" or "vosken"; nothing for any other name.
const BoardProfile* find_board(std::string_view name);

// The content of a small text file (sysfs, /proc), or nothing when it cannot be read.
// Reading stops after 1 MiB, so a strange file cannot run on.
std::optional<std::string> read_text_file(const std::string& path);

// The file's first line as a whole decimal integer; nothing otherwise.
std::optional<long long> read_decimal_file(const std::string& path);

bool is_directory(const std::string& path);

// Each family adds its lines to `report`.
void check_pwm(const BoardProfile& board, Report& report);
void check_gpio(Report& report);
void check_backlight(Report& report);
void check_input(Report& report);
void check_serial(Report& report);
void check_modules(Report& report);
void check_kit_libraries(const BoardProfile& board, const std::string& search_path, Report& report);

}  // namespace kitctl::doctor
