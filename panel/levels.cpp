// SPDX-License-Identifier: MIT
#include <cstdint>

#include <boardkit/panel/levels.h>
#include "common/command_steps.h"
#include "common/export.h"

namespace {

// Each backlight level is a single step with an absolute value, so any level can follow any other.
constexpr const char* kBacklightLv0[] = {"echo 210 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv1[] = {"echo 175 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv2[] = {"echo 140 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv3[] = {"echo 105 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv4[] = {"echo 70 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv5[] = {"echo 35 > /sys/class/disp/disp/attr/lcdbl"};
constexpr const char* kBacklightLv6[] = {"echo 0 > /sys/class/disp/disp/attr/lcdbl"};

// The period always goes before the duty cycle: the PWM class refuses a duty cycle above the
// period in force, and every duty cycle here is below every period.
constexpr const char* kPwmInit[] = {
    "echo 1 > /sys/class/pwm/pwmchip0/export",
    "echo 600000 > /sys/class/pwm/pwmchip0/pwm1/period",
    "echo 300000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
    "echo normal > /sys/class/pwm/pwmchip0/pwm1/polarity",
    "echo 0 > /sys/class/pwm/pwmchip0/pwm1/enable",
};
// Without an export step, both writes fail while pwm1 does not exist, and the caller sees the
// failure of the second.
constexpr const char* kPwmLv1[] = {
    "echo 500000 > /sys/class/pwm/pwmchip0/pwm1/period",
    "echo 200000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
};
// Same period as Lv1 with a longer pulse: 300000 of 500000 is 60 percent, against 40.
constexpr const char* kPwmLv2[] = {
    "echo 500000 > /sys/class/pwm/pwmchip0/pwm1/period",
    "echo 300000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
};
// On a channel already exported the first step fails, but the result comes from the duty cycle
// step, so the call still returns 0.
constexpr const char* kPwmLv3[] = {
    "echo 1 > /sys/class/pwm/pwmchip0/export",
    "echo 600000 > /sys/class/pwm/pwmchip0/pwm1/period",
    "echo 200000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
};
// The same period and duty cycle as kPwmInit, but with no polarity or enable step, so a running
// output keeps running.
constexpr const char* kPwmLv4[] = {
    "echo 1 > /sys/class/pwm/pwmchip0/export",
    "echo 600000 > /sys/class/pwm/pwmchip0/pwm1/period",
    "echo 300000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
};
constexpr const char* kPwmLv5[] = {
    "echo 1 > /sys/class/pwm/pwmchip0/export",
    "echo 600000 > /sys/class/pwm/pwmchip0/pwm1/period",
    "echo 400000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
};
// The longest period. Going from here to Lv1 writes period 500000 while duty cycle 400000 is still
// in force, which the PWM class accepts; a duty cycle above 500000 here would make that step fail.
constexpr const char* kPwmLv6[] = {
    "echo 1 > /sys/class/pwm/pwmchip0/export",
    "echo 700000 > /sys/class/pwm/pwmchip0/pwm1/period",
    "echo 400000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
};
// Period and duty cycle stay set, so kPwmOn resumes at the level last written.
constexpr const char* kPwmOff[] = {"echo 0 > /sys/class/pwm/pwmchip0/pwm1/enable"};
// Needs an exported channel with a period already set: the PWM core refuses to enable one whose
// period is 0.
constexpr const char* kPwmOn[] = {"echo 1 > /sys/class/pwm/pwmchip0/pwm1/enable"};

}  // namespace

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

// Called while the output is on, this switches it off through its last step; pwmOn has to follow.
KIT_API std::int32_t pwmInit(void) { return kit::run_command_steps(kPwmInit); }
KIT_API std::int32_t pwmLv1(void) { return kit::run_command_steps(kPwmLv1); }
KIT_API std::int32_t pwmLv2(void) { return kit::run_command_steps(kPwmLv2); }
// This and the levels up to Lv6 can be the first PWM call, as they export the channel themselves,
// but the output stays off until pwmOn.
KIT_API std::int32_t pwmLv3(void) { return kit::run_command_steps(kPwmLv3); }
KIT_API std::int32_t pwmLv4(void) { return kit::run_command_steps(kPwmLv4); }
KIT_API std::int32_t pwmLv5(void) { return kit::run_command_steps(kPwmLv5); }
KIT_API std::int32_t pwmLv6(void) { return kit::run_command_steps(kPwmLv6); }
KIT_API std::int32_t pwmOff(void) { return kit::run_command_steps(kPwmOff); }
KIT_API std::int32_t pwmOn(void) { return kit::run_command_steps(kPwmOn); }

}  // extern "C"
