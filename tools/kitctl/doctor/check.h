// SPDX-License-Identifier: MIT
// One line of `kitctl doctor`'s report, the board it checks for, and the small file helpers
// every family of checks shares. Nothing here writes to the board.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board_table.h"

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

// A board of the board table: what differs between the boards the kit knows.
using Board = kit::boards::Board;

// The board of that name; nothing for a name the board table does not hold.
const Board* find_board(std::string_view name);

// Where both boards offer what the kit drives.
inline constexpr const char* kPwmChip = "/sys/class/pwm/pwmchip0";
inline constexpr const char* kGpioClass = "/sys/class/gpio";
inline constexpr const char* kBacklight = "/sys/class/disp/disp/attr/lcdbl";
// The input-driver modules, in load order.
inline constexpr const char* kModuleFiles[] = {"/etc/rotary_encoder_device.ko",
                                               "/etc/rotary_encoder.ko", "/etc/gpio_keys.ko"};

// The kernel's name for a module file: its base name without ".ko", dashes as underscores.
std::string name_from_path(const std::string& path);

// The content of a small text file (sysfs, /proc), or nothing when it cannot be read; `error`
// then gets errno. Reading stops after 1 MiB, so a strange file cannot run on.
std::optional<std::string> read_text_file(const std::string& path, int* error = nullptr);

// The file's first line as a whole decimal integer; nothing otherwise.
std::optional<long long> read_decimal_file(const std::string& path);

bool is_directory(const std::string& path);

// Each family adds its lines to `report`.
void check_pwm(const Board& board, Report& report);
void check_gpio(const Board& board, Report& report);
void check_backlight(Report& report);
void check_input(const Board& board, Report& report);
void check_serial(Report& report);
void check_modules(Report& report);
void check_kit_libraries(const Board& board, const std::string& search_path, Report& report);

}  // namespace kitctl::doctor
