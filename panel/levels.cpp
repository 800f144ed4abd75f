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
#include "common/pwm_lines.h"
// The build names the one profile this library carries: panel/profiles/<board>.h, which it
// generates from the board table.
#include KIT_PANEL_BOARD_PROFILE

namespace kit::panel {
namespace {

// The backlight operations write the display driver's attribute, which only a board with the
// backlight has.
static_assert(kPanelProfile.has_backlight);

static_assert(duty_cycles_below_periods(kPanelProfile.setup, kPanelProfile.levels),
              "a duty cycle of the board's panel setup or levels is above one of their periods");

// Each backlight level is a single step with an absolute value, so any level can follow any other.
constexpr const char* kBacklightLv0[] = {"echo 210 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv1[] = {"echo 175 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv2[] = {"echo 140 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv3[] = {"echo 105 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv4[] = {"echo 70 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv5[] = {"echo 35 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv6[] = {"echo 0 > /sys/class/disp/disp/attr/lcdbl"};

constexpr std::uint32_t kChannel = kPanelProfile.pwm_channel;
constexpr CommandLine kPwmExport = pwm_export_line(kChannel);
constexpr WaveformLines kPwmSetup = pwm_waveform_lines(kChannel, kPanelProfile.setup);
constexpr CommandLine kPwmPolarityNormal = pwm_attribute_line(kChannel, "normal", "polarity");
constexpr CommandLine kPwmDisable = pwm_attribute_line(kChannel, "0", "enable");
constexpr CommandLine kPwmEnable = pwm_attribute_line(kChannel, "1", "enable");
constexpr auto kPwmLevels = pwm_level_lines(kChannel, kPanelProfile.levels);

constexpr const char* kPwmInit[] = {
    kPwmExport.c_str(),         kPwmSetup.period.c_str(), kPwmSetup.duty_cycle.c_str(),
    kPwmPolarityNormal.c_str(), kPwmDisable.c_str(),
};

template <std::size_t level>
std::int32_t set_pwm_level() {
  static constexpr auto kSteps = pwm_level_steps<level>(kPwmExport, kPwmLevels);
  return run_command_steps(kSteps);
}

}  // namespace
}  // namespace kit::panel

using namespace kit::panel;

extern "C" {

// The result is a wait status, not an exit code: a last step whose shell exits with 1 gives 256,
// so callers should test for 0.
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
KIT_API std::int32_t pwmOff(void) { return kit::run_command_step(kPwmDisable.c_str()); }
KIT_API std::int32_t pwmOn(void) { return kit::run_command_step(kPwmEnable.c_str()); }

}  // extern "C"
