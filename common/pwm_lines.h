// SPDX-License-Identifier: MIT
// The PWM class's command lines that the board libraries run for their channel of pwmchip0,
// composed while a library is built from the channel and the waveforms of its generated
// profile. A waveform is any type with `period_ns` and `duty_cycle_ns`.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/command_line.h"

namespace kit {

struct WaveformLines {
  CommandLine period;
  CommandLine duty_cycle;
};

constexpr CommandLine pwm_export_line(std::uint32_t channel) {
  return CommandLine{} << "echo " << channel << " > /sys/class/pwm/pwmchip0/export";
}

constexpr CommandLine pwm_attribute_line(std::uint32_t channel, auto value,
                                         std::string_view attribute) {
  CommandLine line;
  line << "echo " << value << " > /sys/class/pwm/pwmchip0/pwm" << channel << "/" << attribute;
  return line;
}

constexpr WaveformLines pwm_waveform_lines(std::uint32_t channel, const auto& waveform) {
  return {pwm_attribute_line(channel, waveform.period_ns, "period"),
          pwm_attribute_line(channel, waveform.duty_cycle_ns, "duty_cycle")};
}

template <typename Waveform, std::size_t count>
constexpr std::array<WaveformLines, count> pwm_level_lines(
    std::uint32_t channel, const std::array<Waveform, count>& levels) {
  std::array<WaveformLines, count> lines{};
  for (std::size_t i = 0; i < count; ++i) lines[i] = pwm_waveform_lines(channel, levels[i]);
  return lines;
}

// Every level sets the period before the duty cycle, and any operation may follow any other:
// the PWM class accepts that order from every state only while every duty cycle of the setup
// and the levels is below every period of them.
template <typename Waveform, std::size_t count>
constexpr bool duty_cycles_below_periods(const Waveform& setup,
                                         const std::array<Waveform, count>& levels) {
  std::array<Waveform, 1 + count> all{setup};
  std::ranges::copy(levels, all.begin() + 1);
  return std::ranges::max(all, {}, &Waveform::duty_cycle_ns).duty_cycle_ns <=
         std::ranges::min(all, {}, &Waveform::period_ns).period_ns;
}

// The steps of PWM level `level` (1 to 6): levels 1 and 2 change a channel that is already
// exported; levels 3 to 6 export it first. `export_line` and `levels` are the library's own
// constants, which the steps point into.
template <std::size_t level, std::size_t count>
constexpr auto pwm_level_steps(const CommandLine& export_line,
                               const std::array<WaveformLines, count>& levels) {
  static_assert(level >= 1 && level <= count);
  const WaveformLines& lines = levels[level - 1];
  if constexpr (level <= 2) {
    return std::array{lines.period.c_str(), lines.duty_cycle.c_str()};
  } else {
    return std::array{export_line.c_str(), lines.period.c_str(), lines.duty_cycle.c_str()};
  }
}

}  // namespace kit
