// SPDX-License-Identifier: MIT
// One line of `kitctl doctor`'s report, the board it checks for, and the small file helpers
// every family of checks shares. Nothing here writes to the board.
#pragma once

#include <sys/stat.h>

#include <functional>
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

// The file helpers below look at the board through call_bounded (bounded_call.h): a stalled
// file system makes them fail with ETIMEDOUT instead of waiting for good. error_text() says
// what an error means.

// The content of a small text file (sysfs, /proc), or nothing when it cannot be read; `error`
// then gets errno. Reading stops after 1 MiB, so a strange file cannot run on.
std::optional<std::string> read_text_file(const std::string& path, int* error = nullptr);

// The file's first line as a whole decimal integer; nothing otherwise, with `error` set when
// the file could not be read (0 when it holds something else).
std::optional<long long> read_decimal_file(const std::string& path, int* error = nullptr);

// stat(2) of `path`: 0, or the error.
int stat_path(const std::string& path, struct stat& status);

bool exists(const std::string& path);
bool is_directory(const std::string& path);

// 0 when `path` is a directory, ENOTDIR when it is something else, else stat's error.
int directory_error(const std::string& path);

// "PATH does not exist" for a path that is missing (ENOENT, ENOTDIR, or 0 for one that is not
// what was looked for), else why it could not be looked at.
std::string absence(const std::string& path, int error);

// Whether this user may open `path` for `mode` (R_OK, W_OK…), by its effective ids: 0, or the
// error. Nothing is opened.
int access_error(const std::string& path, int mode);

// Opens `path` with `flags` and closes it again: 0, or the error.
int open_error(const std::string& path, int flags);

// The names in a directory, "." and ".." left out; nothing, with `error` set, when it cannot
// be listed.
std::optional<std::vector<std::string>> list_directory(const std::string& path, int& error);

// `job`'s line, made in a child process like the helpers above; when that does not answer, a
// failed line for `check` that says so.
CheckResult bounded_check(const std::string& check, const std::function<CheckResult()>& job);

// Whether this machine shows none of the board's devices: no pwmchip0, no GPIO chip that holds
// any of its lines and, on a board with the backlight, no lcdbl. Only a device known to be
// missing counts as missing: one that cannot be looked at (a stalled or unreadable /sys) makes
// the commands run and report it.
bool shows_no_board_device(const Board& board);

// A kernel built without GPIO_SYSFS_LEGACY has no /sys/class/gpio/export and no line
// directories by global number, only the per-chip interface: /sys/class/gpio/chipN/export,
// taking a line's offset on chip N. The first such export file, or nothing when there is
// none or the class cannot be listed.
std::optional<std::string> per_chip_gpio_export();

// What doctor and state say of a kernel without the global-number interface.
inline constexpr const char* kNoGlobalGpioNumbers =
    "the kernel has no global-number GPIO interface (built without CONFIG_GPIO_SYSFS_LEGACY)";

// Says on standard error, in one line, that this machine is not the board and how to run
// `kitctl COMMAND` on the simulated or the emulated one; returns 77, "cannot run here".
int refuse_off_board(const Board& board, const char* command);

// Each family adds its lines to `report`.
void check_pwm(const Board& board, Report& report);
void check_gpio(const Board& board, Report& report);
void check_backlight(Report& report);
void check_input(const Board& board, Report& report);
void check_serial(Report& report);
void check_modules(Report& report);
void check_kit_libraries(const Board& board, const std::string& search_path, Report& report);

}  // namespace kitctl::doctor
