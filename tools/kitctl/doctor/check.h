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

// Where both boards offer what the kit drives.
inline constexpr const char* kPwmChip = "/sys/class/pwm/pwmchip0";
inline constexpr const char* kGpioClass = "/sys/class/gpio";
inline constexpr int kFirstGpioLine = 132;
inline constexpr int kLastGpioLine = 139;
// GPIO 134 lies among the factory lines but belongs to something else on the board.
inline constexpr int kForeignGpioLine = 134;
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
void check_pwm(const BoardProfile& board, Report& report);
void check_gpio(Report& report);
void check_backlight(Report& report);
void check_input(Report& report);
void check_serial(Report& report);
void check_modules(Report& report);
void check_kit_libraries(const BoardProfile& board, const std::string& search_path, Report& report);

}  // namespace kitctl::doctor
