// SPDX-License-Identifier: MIT
// The factory-test operations of one board. Every command line is composed from the board
// profile while the library is built; at run time an operation only prints its progress line
// (PWM) and hands its lines to the shell one by one.
#include <boardkit/factory/factory.h>
#include "common/export.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "common/command_line.h"
#include "common/command_steps.h"
#include "common/pwm_lines.h"
// The build names the one profile this library carries: factory/profiles/<board>.h, which it
// generates from the board table.
#include KIT_FACTORY_BOARD_PROFILE

namespace kit::factory {
namespace {

static_assert(duty_cycles_below_periods(kBoardProfile.setup, kBoardProfile.levels),
              "a duty cycle of the board's levels is above the period of pwmInit or a level");

constexpr std::uint32_t kChannel = kBoardProfile.pwm_channel;
constexpr CommandLine kPwmExport = pwm_export_line(kChannel);
constexpr WaveformLines kPwmSetup = pwm_waveform_lines(kChannel, kBoardProfile.setup);
constexpr CommandLine kPwmPolarityNormal = pwm_attribute_line(kChannel, "normal", "polarity");
constexpr CommandLine kPwmDisable = pwm_attribute_line(kChannel, "0", "enable");
constexpr CommandLine kPwmEnable = pwm_attribute_line(kChannel, "1", "enable");
constexpr auto kPwmLevels = pwm_level_lines(kChannel, kBoardProfile.levels);

constexpr const char* kPwmInitSteps[] = {
    kPwmExport.c_str(),         kPwmSetup.period.c_str(), kPwmSetup.duty_cycle.c_str(),
    kPwmPolarityNormal.c_str(), kPwmDisable.c_str(),
};

// The line that lies among the outputs belongs to something else: no step may name it.
static_assert(std::ranges::find(kBoardProfile.output_lines, kBoardProfile.untouched_line) ==
              kBoardProfile.output_lines.end());

struct OutputLineLines {
  CommandLine export_line;
  CommandLine direction_out;
  CommandLine high;
  CommandLine low;
  CommandLine unexport_line;
};

constexpr CommandLine write_gpio_attribute(std::string_view value, std::uint32_t gpio,
                                           std::string_view attribute) {
  CommandLine line;
  line << "echo " << value << " > /sys/class/gpio/gpio" << gpio << "/" << attribute;
  return line;
}

constexpr auto kOutputLines = [] {
  std::array<OutputLineLines, kBoardProfile.output_lines.size()> lines{};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint32_t gpio = kBoardProfile.output_lines[i];
    lines[i] = {
        CommandLine{} << "echo " << gpio << " > /sys/class/gpio/export",
        write_gpio_attribute("out", gpio, "direction"),
        write_gpio_attribute("1", gpio, "value"),
        write_gpio_attribute("0", gpio, "value"),
        CommandLine{} << "echo " << gpio << " > /sys/class/gpio/unexport",
    };
  }
  return lines;
}();

// Each line is exported, made an output and driven low before the next line is touched.
constexpr auto kGpioInitSteps = [] {
  std::array<const char*, 3 * kOutputLines.size()> steps{};
  for (std::size_t i = 0; i < kOutputLines.size(); ++i) {
    steps[3 * i] = kOutputLines[i].export_line.c_str();
    steps[3 * i + 1] = kOutputLines[i].direction_out.c_str();
    steps[3 * i + 2] = kOutputLines[i].low.c_str();
  }
  return steps;
}();

constexpr auto kGpioUnexportSteps = [] {
  std::array<const char*, kOutputLines.size()> steps{};
  for (std::size_t i = 0; i < kOutputLines.size(); ++i)
    steps[i] = kOutputLines[i].unexport_line.c_str();
  return steps;
}();

// Stored whole, byte for byte: the device module's load and unload lines end in a blank,
// which the shell drops when it splits the line into words.
constexpr const char* kLoadInputDriverSteps[] = {
    "insmod /etc/rotary_encoder_device.ko ",
    "insmod /etc/rotary_encoder.ko",
    "insmod /etc/gpio_keys.ko",
};
constexpr const char* kUnloadInputDriverSteps[] = {
    "rmmod /etc/gpio_keys.ko",
    "rmmod /etc/rotary_encoder.ko",
    "rmmod /etc/rotary_encoder_device.ko ",
};

// The progress line goes into stdout's buffer only; the host decides when it is flushed.
std::int32_t report_and_run(const char* progress, std::span<const char* const> steps) {
  std::puts(progress);
  return run_command_steps(steps);
}

template <std::size_t level>
std::int32_t set_pwm_level(const char* progress) {
  static constexpr auto kSteps = pwm_level_steps<level>(kPwmExport, kPwmLevels);
  return report_and_run(progress, kSteps);
}

std::int32_t drive_high(std::size_t output_line) {
  return run_command_step(kOutputLines[output_line - 1].high.c_str());
}
std::int32_t drive_low(std::size_t output_line) {
  return run_command_step(kOutputLines[output_line - 1].low.c_str());
}

}  // namespace
}  // namespace kit::factory

using namespace kit::factory;

KIT_API std::int32_t pwmInit() { return report_and_run("c-pwm:init", kPwmInitSteps); }
KIT_API std::int32_t pwmLv1() { return set_pwm_level<1>("c-pwm:lv1 on"); }
KIT_API std::int32_t pwmLv2() { return set_pwm_level<2>("c-pwm:lv2 on"); }
KIT_API std::int32_t pwmLv3() { return set_pwm_level<3>("c-pwm:lv3 on"); }
KIT_API std::int32_t pwmLv4() { return set_pwm_level<4>("c-pwm:lv4 on"); }
KIT_API std::int32_t pwmLv5() { return set_pwm_level<5>("c-pwm:lv5 on"); }
KIT_API std::int32_t pwmLv6() { return set_pwm_level<6>("c-pwm:lv6 on"); }
KIT_API std::int32_t pwmOff() {
  const char* const steps[] = {kPwmDisable.c_str()};
  return report_and_run("c-pwm:off", steps);
}
KIT_API std::int32_t pwmOn() { return kit::run_command_step(kPwmEnable.c_str()); }

KIT_API std::int32_t gpioInit() { return kit::run_command_steps(kGpioInitSteps); }
KIT_API std::int32_t gpioUnexport() { return kit::run_command_steps(kGpioUnexportSteps); }
KIT_API std::int32_t gpio1On(std::uint8_t) { return drive_high(1); }
KIT_API std::int32_t gpio2On(std::uint8_t) { return drive_high(2); }
KIT_API std::int32_t gpio3On(std::uint8_t) { return drive_high(3); }
KIT_API std::int32_t gpio4On(std::uint8_t) { return drive_high(4); }
KIT_API std::int32_t gpio5On(std::uint8_t) { return drive_high(5); }
KIT_API std::int32_t gpio6On(std::uint8_t) { return drive_high(6); }
KIT_API std::int32_t gpio7On(std::uint8_t) { return drive_high(7); }
KIT_API std::int32_t gpio1Off(std::uint8_t) { return drive_low(1); }
KIT_API std::int32_t gpio2Off(std::uint8_t) { return drive_low(2); }
KIT_API std::int32_t gpio3Off(std::uint8_t) { return drive_low(3); }
KIT_API std::int32_t gpio4Off(std::uint8_t) { return drive_low(4); }
KIT_API std::int32_t gpio5Off(std::uint8_t) { return drive_low(5); }
KIT_API std::int32_t gpio6Off(std::uint8_t) { return drive_low(6); }
KIT_API std::int32_t gpio7Off(std::uint8_t) { return drive_low(7); }

KIT_API std::int32_t insModEncoder() { return kit::run_command_steps(kLoadInputDriverSteps); }
KIT_API std::int32_t rmModEncoder() { return kit::run_command_steps(kUnloadInputDriverSteps); }
