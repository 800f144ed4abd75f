// SPDX-License-Identifier: MIT
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "tools/kitctl/doctor/bounded_call.h"
#include "tools/kitctl/doctor/check.h"

namespace kitctl::doctor {
namespace {

// What the kernel's own types allow: a chip's base is an int, its line count 16 bits.
constexpr long long kHighestBase = INT_MAX;
constexpr long long kMostLines = 65535;

struct GpioChip {
  std::string name;
  // Wider than the kernel's int so that base + ngpio cannot overflow: with both limits met the sum
  // is 2147483647 + 65535, which an int could not hold.
  long long base;
  long long ngpio;
};

// The chips that say where their lines are; those whose numbers no chip can have are
// described in `impossible` instead, for no line can be placed by them. `error` is why the
// class could not be listed.
std::vector<GpioChip> list_chips(std::string& impossible, int& error) {
  std::vector<GpioChip> chips;
  for (const std::string& name :
       list_directory(kGpioClass, error).value_or(std::vector<std::string>{})) {
    if (!name.starts_with("gpiochip")) continue;
    const std::string path = std::string(kGpioClass) + "/" + name;
    const auto base = read_decimal_file(path + "/base");
    const auto ngpio = read_decimal_file(path + "/ngpio");
    // A chip whose base or ngpio cannot be read is dropped without a word in `impossible`; the
    // lines it holds then show up as uncovered.
    if (!base || !ngpio) continue;
    if (*base < 0 || *base > kHighestBase || *ngpio < 0 || *ngpio > kMostLines) {
      impossible += "; " + name + " says base " + std::to_string(*base) + " and ngpio " +
                    std::to_string(*ngpio) + ", which no GPIO chip has";
      continue;
    }
    chips.push_back({name, *base, *ngpio});
  }
  return chips;
}

// The chip that holds `line`, or null.
const GpioChip* chip_of(const std::vector<GpioChip>& chips, int line) {
  // The range is half open: base 512 with ngpio 32 holds 512 to 543, and ngpio 0 holds nothing.
  // Where ranges overlap, the last chip in the list wins. The pointer refers into `chips`, so that
  // vector has to outlive it unchanged.
  const GpioChip* owner = nullptr;
  for (const auto& chip : chips)
    if (line >= chip.base && line < chip.base + chip.ngpio) owner = &chip;
  return owner;
}

// Adds one "gpio.chip" result: a failure if the class cannot be listed or if a line of the board's
// range lies on no chip, otherwise the chips that cover the range.
void check_chips(const Board& board, Report& report) {
  std::string impossible;
  int error = 0;
  const auto chips = list_chips(impossible, error);
  if (error != 0) {
    report.push_back({"gpio.chip", Status::kFail,
                      "the GPIO chips cannot be listed: " + absence(kGpioClass, error),
                      "run kitctl doctor again once the GPIO class answers"});
    return;
  }
  std::string covering;
  std::string uncovered;
  for (int line = board.first_gpio_line; line <= board.last_gpio_line; ++line) {
    const GpioChip* owner = chip_of(chips, line);
    if (owner == nullptr) {
      uncovered += (uncovered.empty() ? "" : ", ") + std::to_string(line);
    } else if (covering.find(owner->name) == std::string::npos) {
      covering += (covering.empty() ? "" : ", ") + owner->name + " (base " +
                  std::to_string(owner->base) + ", " + std::to_string(owner->ngpio) + " lines)";
    }
  }
  const std::string lines = "lines " + std::to_string(board.first_gpio_line) + " to " +
                            std::to_string(board.last_gpio_line);
  if (!uncovered.empty()) {
    // The impossible chips are named only here, where they may explain the gap; when every line is
    // covered they go unmentioned.
    report.push_back({"gpio.chip", Status::kFail,
                      "no GPIO chip covers line(s) " + uncovered + impossible,
                      "enable the GPIO controller that holds " + lines + " (device tree)"});
    return;
  }
  report.push_back({"gpio.chip", Status::kOk, covering + " covers " + lines, ""});
}

// A line among the board's output lines that is none of them belongs to something else.
void check_line(const Board& board, int line, Report& report) {
  const std::string number = std::to_string(line);
  const std::string dir = std::string(kGpioClass) + "/gpio" + number;
  const std::string check = "gpio." + number;
  const bool foreign = std::ranges::find(board.output_lines, line) == board.output_lines.end();
  // ENOENT is the normal sign of a line nobody has exported and goes on to the next test; another
  // error leaves the line's state unknown, so it fails the check.
  if (const int error = directory_error(dir); error != 0 && error != ENOENT) {
    report.push_back({check, Status::kFail, absence(dir, error),
                      "run kitctl doctor again once the GPIO class answers"});
    return;
  }
  if (!is_directory(dir)) {
    report.push_back({check, Status::kOk,
                      foreign ? "not exported; the kit never touches it" : "not exported", ""});
    return;
  }
  std::string direction = read_text_file(dir + "/direction").value_or("unknown");
  if (!direction.empty() && direction.back() == '\n') direction.pop_back();
  if (foreign) {
    report.push_back(
        {check, Status::kOk,
         "exported by another user, direction " + direction + "; the kit never touches it", ""});
    return;
  }
  report.push_back({check, Status::kWarn, "already exported, direction " + direction,
                    "if nothing else uses it: echo " + number + " > " + kGpioClass +
                        "/unexport; gpioInit's export of it will otherwise fail (it still "
                        "makes the line an output driven low)"});
}

}  // namespace

std::optional<std::string> per_chip_gpio_export() {
  int error = 0;
  for (const std::string& name :
       list_directory(kGpioClass, error).value_or(std::vector<std::string>{})) {
    // Names such as "gpiochip0" do not start with "chip" and are skipped, so only the per-chip
    // directories are probed; the first one with an export file is returned. A listing error ends
    // as nullopt, just like no match.
    if (!name.starts_with("chip")) continue;
    const std::string path = std::string(kGpioClass) + "/" + name + "/export";
    if (exists(path)) return path;
  }
  return std::nullopt;
}

// True only when the PWM chip, the backlight (if the board has one) and a GPIO chip over the
// board's lines are all absent. A single sign of the hardware makes it false.
bool shows_no_board_device(const Board& board) {
  struct stat st {};
  const auto missing = [&](const char* path) {
    const int error = stat_path(path, st);
    // Only these two errors prove absence; a refusal or an I/O error counts as present, which
    // keeps the answer false.
    return error == ENOENT || error == ENOTDIR;
  };
  if (!missing(kPwmChip) || (board.has_backlight && !missing(kBacklight))) return false;
  std::string impossible;
  int error = 0;
  const auto chips = list_chips(impossible, error);
  // Without a GPIO class there is no chip to find, so that counts as absent too; other listing
  // errors leave the question open and give false.
  if (error != 0) return error == ENOENT || error == ENOTDIR;
  for (int line = board.first_gpio_line; line <= board.last_gpio_line; ++line)
    if (chip_of(chips, line) != nullptr) return false;
  return true;
}

// Reports on the class first, and goes on to the chips and the single lines only if the global
// export file is there, because the later checks work with global line numbers.
void check_gpio(const Board& board, Report& report) {
  const std::string gpio_class = kGpioClass;
  struct stat st {};
  int error = directory_error(gpio_class);
  if (error == 0) error = stat_path(gpio_class + "/export", st);
  // ENOENT may come from the directory or from its export file, so the directory is asked again:
  // if it exists, only the file is missing, and a per-chip export file then tells a kernel without
  // global numbers from one without the interface.
  if (error == ENOENT && directory_error(gpio_class) == 0) {
    if (const auto per_chip = per_chip_gpio_export()) {
      report.push_back(
          {"gpio.class", Status::kFail,
           gpio_class + "/export does not exist: " + kNoGlobalGpioNumbers,
           "build the kernel with CONFIG_GPIO_SYSFS_LEGACY=y: the kit exports lines by their "
           "global numbers (" +
               std::to_string(board.first_gpio_line) + " to " +
               std::to_string(board.last_gpio_line) + "); the per-chip interface is there (" +
               *per_chip + ", taking a line's offset on its chip), but the kit does not use it"});
      return;
    }
  }
  if (error != 0) {
    report.push_back({"gpio.class", Status::kFail,
                      error == ENOENT || error == ENOTDIR
                          ? gpio_class + " (with its export file) does not exist"
                          : absence(gpio_class, error),
                      "enable the sysfs GPIO interface in the kernel (CONFIG_GPIO_SYSFS)"});
    return;
  }
  report.push_back({"gpio.class", Status::kOk, gpio_class + " exists", ""});
  check_chips(board, report);
  for (int line = board.first_gpio_line; line <= board.last_gpio_line; ++line)
    check_line(board, line, report);
}

}  // namespace kitctl::doctor
