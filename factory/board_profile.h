// SPDX-License-Identifier: MIT
// What sets one board's factory-test library apart from the other's: its PWM channel on
// pwmchip0 and its six PWM levels. Each library is built with exactly one profile.
#pragma once

#include <array>
#include <cstdint>

namespace kit::factory {

struct PwmLevel {
  std::uint32_t period_ns;
  std::uint32_t duty_cycle_ns;
};

struct BoardProfile {
  std::uint32_t pwm_channel;
  std::array<PwmLevel, 6> levels;  // levels 1 to 6
};

}  // namespace kit::factory
