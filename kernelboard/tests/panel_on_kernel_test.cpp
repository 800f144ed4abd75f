// SPDX-License-Identifier: MIT
// A panel library on a real kernel: key values from events the board's input drivers report,
// and the backlight and PWM levels as they reached the display driver and the PWM controller.
// Built once for each panel library, which it holds to its golden entry.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <boardkit/panel/levels.h>
#include "boards/client/board.h"
#include "panel/tests/board_input.h"
#include "panel/tests/expected_panels.h"
#include "testsupport/board_fixture.h"

namespace {

using namespace panel_test;

// The line of the board module's state that starts with `prefix` ("pwm 1 ", "lcdbl ").
std::string state_line(const std::string& prefix) {
  std::istringstream state(kit::boards::kernel_board_state().value_or(""));
  for (std::string line; std::getline(state, line);)
    if (line.rfind(prefix, 0) == 0) return line;
  return "";
}

// The state line of a channel ("pwm 1 period 600000 duty 300000 polarity normal enabled 0").
std::string pwm_line(const std::string& channel, const ExpectedWaveform& waveform, bool enabled) {
  return "pwm " + channel + " period " + waveform.period + " duty " + waveform.duty +
         " polarity normal enabled " + (enabled ? "1" : "0");
}

class PanelOnKernel : public testsupport::BoardTest {
 protected:
  void SetUp() override {
    ASSERT_NE(expected_panel(), nullptr) << kMissingPanel;
    testsupport::BoardTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(kit::boards::on_kernel_board()) << "this test runs on the emulated board";
  }
};

TEST_F(PanelOnKernel, ReadersTurnDriverEventsIntoKeyValues) {
  ASSERT_EQ(psbInit(), 0);
  ASSERT_EQ(psbexInit(), 0);
  // Each step reaches the reader with the SYN_REPORT the input core sends after it.
  step(1);
  EXPECT_TRUE(slot_becomes(1));
  psbClearValue();
  step(-1);
  EXPECT_TRUE(slot_becomes(2));
  psbClearValue();

  // Key presses and a held key's auto-repeat give nothing, releases the key's value. Had the
  // repeat of KEY_END counted as its release, the key flag would block the value of KEY_UP.
  key(KEY_END, kPress);
  key(KEY_END, kRepeat);
  key(KEY_UP, kPress);
  key(KEY_UP, kRelease);
  ASSERT_TRUE(slot_becomes(3));
  psbClearValue();
  key(KEY_END, kRelease);
  EXPECT_TRUE(slot_becomes(11));
}

TEST_F(PanelOnKernel, BacklightLevelsReachTheDisplayDriver) {
  const struct {
    std::int32_t (*operation)();
    const char* value;
  } levels[] = {{backlightLv0, "210"}, {backlightLv1, "175"}, {backlightLv2, "140"},
                {backlightLv3, "105"}, {backlightLv4, "70"},  {backlightLv5, "35"},
                {backlightLv6, "0"}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.value);
    EXPECT_EQ(level.operation(), 0);
    EXPECT_EQ(state_line("lcdbl "), std::string("lcdbl ") + level.value);
    EXPECT_EQ(kit::boards::read_file("/sys/class/disp/disp/attr/lcdbl"),
              std::string(level.value) + "\n");
  }
}

TEST_F(PanelOnKernel, PwmLevelsReachTheController) {
  const ExpectedPanel& panel = *expected_panel();
  const std::string channel = panel.channel_number;
  const std::string prefix = "pwm " + channel + " ";
  kit::boards::clear_logs();
  EXPECT_EQ(pwmInit(), 0);
  EXPECT_EQ(kit::boards::shell_commands(),
            (std::vector<std::string>{
                "echo " + channel + " > /sys/class/pwm/pwmchip0/export",
                std::string("echo ") + panel.setup.period + " > " + panel.channel + "/period",
                std::string("echo ") + panel.setup.duty + " > " + panel.channel + "/duty_cycle",
                std::string("echo normal > ") + panel.channel + "/polarity",
                std::string("echo 0 > ") + panel.channel + "/enable"}));
  EXPECT_EQ(state_line(prefix), pwm_line(channel, panel.setup, false));

  // Levels change period and duty cycle; only pwmOn and pwmOff change the output.
  const struct {
    std::int32_t (*operation)();
    int level;  // 1 to 6, or 0 for pwmOn and pwmOff
    bool enabled;
  } steps[] = {{pwmLv4, 4, false}, {pwmOn, 0, true},  {pwmLv6, 6, true}, {pwmLv1, 1, true},
               {pwmLv5, 5, true},  {pwmLv2, 2, true}, {pwmLv3, 3, true}, {pwmOff, 0, false}};
  ExpectedWaveform waveform = panel.setup;
  for (const auto& s : steps) {
    if (s.level) waveform = panel.levels[s.level - 1];
    const std::string expected = pwm_line(channel, waveform, s.enabled);
    SCOPED_TRACE(expected);
    EXPECT_EQ(s.operation(), 0);
    EXPECT_EQ(state_line(prefix), expected);
  }
  // The other channels of pwmchip0 are never touched.
  for (const char* other : {"0", "1", "2", "3"}) {
    if (channel == other) continue;
    EXPECT_EQ(state_line(std::string("pwm ") + other + " "),
              std::string("pwm ") + other + " period 0 duty 0 polarity normal enabled 0");
  }
}

}  // namespace
