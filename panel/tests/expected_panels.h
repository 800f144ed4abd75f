// SPDX-License-Identifier: MIT
// What each panel library must do on its board, written by hand: its channel, the waveform
// pwmInit sets, its six levels and its two input devices. A test built for a panel library
// takes its entry by the library's name; a library without an entry fails, and so does an
// entry whose library the build does not make.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace panel_test {

struct ExpectedWaveform {
  const char* period;
  const char* duty;
};

struct ExpectedPanel {
  std::string_view library;
  const char* channel;  // "/sys/class/pwm/pwmchip0/pwm1"
  const char* channel_number;
  ExpectedWaveform setup;
  std::array<ExpectedWaveform, 6> levels;
  const char* encoder_device;
  const char* keys_device;
};

std::span<const ExpectedPanel> expected_panels();

// The entry of `library`, or nullptr.
const ExpectedPanel* expected_panel(std::string_view library);

#ifdef KIT_PANEL_LIBRARY
// The entry of the library this test program was built for (KIT_PANEL_LIBRARY); a test that
// finds none fails with kMissingPanel.
inline const ExpectedPanel* expected_panel() { return expected_panel(KIT_PANEL_LIBRARY); }
inline constexpr const char* kMissingPanel =
    KIT_PANEL_LIBRARY " has no entry in panel/tests/expected_panels.cpp";
#endif

}  // namespace panel_test
