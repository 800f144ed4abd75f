// SPDX-License-Identifier: MIT
// What sets one board's factory-test library apart from another's: its PWM channel on
// pwmchip0, its six PWM levels and its seven output lines, with pwmInit's waveform (the same on
// every board). Each library is built with exactly one profile, generated from the board table.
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
  PwmLevel setup;                             // what pwmInit sets, the same on every board
  std::array<PwmLevel, 6> levels;             // levels 1 to 6
  std::array<std::uint32_t, 7> output_lines;  // the sysfs GPIO numbers of output lines 1 to 7
  std::uint32_t untouched_line;               // lies among them but is never written
};

}  // namespace kit::factory
