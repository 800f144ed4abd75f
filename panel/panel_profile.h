// SPDX-License-Identifier: MIT
// What sets one board's panel library apart from another's: its PWM channel on pwmchip0, the
// waveform pwmInit sets up, its six PWM levels and its two input devices. Each library is built
// with exactly one profile, generated from the board table.
#pragma once

#include <array>
#include <cstdint>

namespace kit::panel {

struct Waveform {
  std::uint32_t period_ns;
  std::uint32_t duty_cycle_ns;
};

struct PanelProfile {
  std::uint32_t pwm_channel;
  Waveform setup;                  // what pwmInit sets
  std::array<Waveform, 6> levels;  // levels 1 to 6
  bool has_backlight;
  const char* encoder_device;
  const char* keys_device;
};

}  // namespace kit::panel
