// SPDX-License-Identifier: MIT
// The backlight and PWM levels. The PWM command lines are composed from the board's panel
// profile while the library is built; at run time an operation only hands its lines to the
// shell one by one.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boardkit/panel/levels.h>
#include "common/command_line.h"
#include "common/command_steps.h"
#include "common/export.h"
// The build names the one profile this library carries: panel/profiles/<board>.h, which it
// generates from the board table.
#include KIT_PANEL_BOARD_PROFILE

namespace kit::panel {
namespace {

// The backlight operations write the display driver's attribute, which only a board with the
// backlight has.
static_assert(kPanelProfile.has_backlight);

// Every level sets the period before the duty cycle, and any operation may follow any other:
// the PWM class accepts that order from every state only while every duty cycle is below
// every period.
constexpr auto kWaveforms = [] {
  std::array<Waveform, 1 + kPanelProfile.levels.size()> all{kPanelProfile.setup};
  std::ranges::copy(kPanelProfile.levels, all.begin() + 1);
  return all;
}();
static_assert(std::ranges::max(kWaveforms, {}, &Waveform::duty_cycle_ns).duty_cycle_ns <=
                  std::ranges::min(kWaveforms, {}, &Waveform::period_ns).period_ns,
              "a duty cycle of the board's panel setup or levels is above one of their periods");

constexpr const char* kBacklightLv0[] = {"echo 210 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv1[] = {"echo 175 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv2[] = {"echo 140 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv3[] = {"echo 105 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv4[] = {"echo 70 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv5[] = {"echo 35 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv6[] = {"echo 0 > /sys/class/disp/disp/attr/lcdbl"};

constexpr CommandLine write_pwm_attribute(auto value, std::string_view attribute) {
  CommandLine line;
  line << "echo " << value << " > /sys/class/pwm/pwmchip0/pwm" << kPanelProfile.pwm_channel << "/"
       << attribute;
  return line;
}

struct WaveformLines {
  CommandLine period;
  CommandLine duty_cycle;
};

constexpr WaveformLines waveform_lines(const Waveform& waveform) {
  return {write_pwm_attribute(waveform.period_ns, "period"),
          write_pwm_attribute(waveform.duty_cycle_ns, "duty_cycle")};
}

constexpr CommandLine kPwmExport = CommandLine{} << "echo " << kPanelProfile.pwm_channel
                                                 << " > /sys/class/pwm/pwmchip0/export";
constexpr WaveformLines kPwmSetup = waveform_lines(kPanelProfile.setup);
constexpr CommandLine kPwmPolarityNormal = write_pwm_attribute("normal", "polarity");
constexpr CommandLine kPwmDisable = write_pwm_attribute("0", "enable");
constexpr CommandLine kPwmEnable = write_pwm_attribute("1", "enable");

constexpr auto kPwmLevels = [] {
  std::array<WaveformLines, kPanelProfile.levels.size()> lines{};
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = waveform_lines(kPanelProfile.levels[i]);
  return lines;
}();

constexpr const char* kPwmInit[] = {
    kPwmExport.c_str(),         kPwmSetup.period.c_str(), kPwmSetup.duty_cycle.c_str(),
    kPwmPolarityNormal.c_str(), kPwmDisable.c_str(),
};

// Levels 1 and 2 change a channel that is already exported; levels 3 to 6 export it first.
template <std::size_t level>
constexpr auto pwm_level_steps() {
  const WaveformLines& lines = kPwmLevels[level - 1];
  if constexpr (level <= 2) {
    return std::array{lines.period.c_str(), lines.duty_cycle.c_str()};
  } else {
    return std::array{kPwmExport.c_str(), lines.period.c_str(), lines.duty_cycle.c_str()};
  }
}

template <std::size_t level>
std::int32_t set_pwm_level() {
  static constexpr auto kSteps = pwm_level_steps<level>();
  return run_command_steps(kSteps);
}

std::int32_t run_single(const CommandLine& line) {
  const char* const steps[] = {line.c_str()};
  return run_command_steps(steps);
}

}  // namespace
}  // namespace kit::panel

using namespace kit::panel;

extern "C" {

KIT_API std::int32_t backlightLv0(void) { return kit::run_command_steps(kBacklightLv0); }
KIT_API std::int32_t backlightLv1(void) { return kit::run_command_steps(kBacklightLv1); }
KIT_API std::int32_t backlightLv2(void) { return kit::run_command_steps(kBacklightLv2); }
KIT_API std::int32_t backlightLv3(void) { return kit::run_command_steps(kBacklightLv3); }
KIT_API std::int32_t backlightLv4(void) { return kit::run_command_steps(kBacklightLv4); }
KIT_API std::int32_t backlightLv5(void) { return kit::run_command_steps(kBacklightLv5); }
KIT_API std::int32_t backlightLv6(void) { return kit::run_command_steps(kBacklightLv6); }

KIT_API std::int32_t pwmInit(void) { return kit::run_command_steps(kPwmInit); }
KIT_API std::int32_t pwmLv1(void) { return set_pwm_level<1>(); }
KIT_API std::int32_t pwmLv2(void) { return set_pwm_level<2>(); }
KIT_API std::int32_t pwmLv3(void) { return set_pwm_level<3>(); }
KIT_API std::int32_t pwmLv4(void) { return set_pwm_level<4>(); }
KIT_API std::int32_t pwmLv5(void) { return set_pwm_level<5>(); }
KIT_API std::int32_t pwmLv6(void) { return set_pwm_level<6>(); }
KIT_API std::int32_t pwmOff(void) { return run_single(kPwmDisable); }
KIT_API std::int32_t pwmOn(void) { return run_single(kPwmEnable); }

}  // extern "C"
