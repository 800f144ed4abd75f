// SPDX-License-Identifier: MIT
// The state of the board's sysfs classes (PWM chip, GPIO lines, display backlight) and the
// kernel's rules for them. Paths are relative to /sys/class ("/pwm/pwmchip0/export").
// Not thread-safe: the file system serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/dimensions.h"

namespace boardsim {

struct PwmChannel {
  bool exported = false;
  std::uint64_t period = 0;
  std::uint64_t duty_cycle = 0;
  bool inversed = false;
  bool enabled = false;
};

struct GpioLine {
  bool exported = false;
  bool output = false;
  bool high = false;
};

class SysfsModel {
 public:
  static constexpr unsigned kPwmChannels = BOARD_PWM_CHANNELS;
  static constexpr unsigned kGpioLines = BOARD_GPIO_LINES;

  struct Node {
    bool directory;
    bool readable;  // regular attributes only
    bool writable;
  };

  // What is at `path`, or nothing when it does not exist.
  std::optional<Node> stat(std::string_view path) const;
  // Names in the directory at `path` (callers pass a directory that exists).
  std::vector<std::string> list(std::string_view path) const;
  // The attribute's content as the kernel shows it ("600000\n"), or -errno.
  int read(std::string_view path, std::string& out) const;
  // Stores `value` as one write(2) of it; 0 when accepted, else -errno.
  int write(std::string_view path, std::string_view value);

  std::uint32_t backlight() const { return backlight_; }
  // Callers pass a channel below kPwmChannels, a line below kGpioLines.
  const PwmChannel& pwm(unsigned channel) const { return pwm_[channel]; }
  const GpioLine& gpio(unsigned line) const { return gpio_[line]; }

 private:
  enum class Kind {
    kDir,
    kPwmChannelDir,
    kGpioLineDir,
    kPwmNpwm,
    kPwmExport,
    kPwmUnexport,
    kPwmPeriod,
    kPwmDuty,
    kPwmPolarity,
    kPwmEnable,
    kGpioExport,
    kGpioUnexport,
    kGpioChipBase,
    kGpioChipLabel,
    kGpioChipNgpio,
    kGpioDirection,
    kGpioValue,
    kLcdbl,
  };
  struct Resolved {
    Kind kind;
    unsigned index;  // channel or line number where the kind has one
  };
  std::optional<Resolved> resolve(std::string_view path) const;

  int write_pwm_export(std::string_view value);
  int write_pwm_unexport(std::string_view value);
  int write_gpio_export(std::string_view value);
  int write_gpio_unexport(std::string_view value);
  int write_gpio_direction(GpioLine& line, std::string_view value);
  int write_gpio_value(GpioLine& line, std::string_view value);

  std::array<PwmChannel, kPwmChannels> pwm_{};
  std::array<GpioLine, kGpioLines> gpio_{};
  std::uint32_t backlight_ = 0;
};

}  // namespace boardsim
