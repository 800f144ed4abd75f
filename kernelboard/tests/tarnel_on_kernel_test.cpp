// SPDX-License-Identifier: MIT
// The tarnel library on a real kernel: key values from events the board's input drivers
// report, and the backlight and PWM levels as they reached the display driver and the PWM
// controller.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <boardkit/panel/levels.h>
#include "boards/client/board.h"
#include "panel/tests/board_input.h"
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

class TarnelOnKernel : public testsupport::BoardTest {
 protected:
  void SetUp() override {
    testsupport::BoardTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(kit::boards::on_kernel_board()) << "this test runs on the emulated board";
  }
};

TEST_F(TarnelOnKernel, ReadersTurnDriverEventsIntoKeyValues) {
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

TEST_F(TarnelOnKernel, BacklightLevelsReachTheDisplayDriver) {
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

TEST_F(TarnelOnKernel, PwmLevelsReachTheController) {
  kit::boards::clear_logs();
  EXPECT_EQ(pwmInit(), 0);
  EXPECT_EQ(kit::boards::shell_commands(),
            (std::vector<std::string>{"echo 1 > /sys/class/pwm/pwmchip0/export",
                                      "echo 600000 > /sys/class/pwm/pwmchip0/pwm1/period",
                                      "echo 300000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
                                      "echo normal > /sys/class/pwm/pwmchip0/pwm1/polarity",
                                      "echo 0 > /sys/class/pwm/pwmchip0/pwm1/enable"}));
  EXPECT_EQ(state_line("pwm 1 "), "pwm 1 period 600000 duty 300000 polarity normal enabled 0");

  // Levels change period and duty cycle; only pwmOn and pwmOff change the output.
  const struct {
    std::int32_t (*operation)();
    const char* state;
  } steps[] = {
      {pwmLv4, "pwm 1 period 600000 duty 300000 polarity normal enabled 0"},
      {pwmOn, "pwm 1 period 600000 duty 300000 polarity normal enabled 1"},
      {pwmLv6, "pwm 1 period 700000 duty 400000 polarity normal enabled 1"},
      {pwmLv1, "pwm 1 period 500000 duty 200000 polarity normal enabled 1"},
      {pwmLv5, "pwm 1 period 600000 duty 400000 polarity normal enabled 1"},
      {pwmLv2, "pwm 1 period 500000 duty 300000 polarity normal enabled 1"},
      {pwmLv3, "pwm 1 period 600000 duty 200000 polarity normal enabled 1"},
      {pwmOff, "pwm 1 period 600000 duty 200000 polarity normal enabled 0"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.state);
    EXPECT_EQ(s.operation(), 0);
    EXPECT_EQ(state_line("pwm 1 "), s.state);
  }
  EXPECT_EQ(state_line("pwm 3 "), "pwm 3 period 0 duty 0 polarity normal enabled 0");
}

}  // namespace
