// SPDX-License-Identifier: MIT
// Backlight and PWM operations on the simulated board: the exact command lines, the state
// they leave in sysfs and the status they return. Each test starts on a board reset to its
// state at boot, where the channel is unexported.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boardkit/panel/levels.h>
#include "boards/client/board.h"
#include "panel/tests/expected_panels.h"
#include "testsupport/board_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using Operation = std::int32_t (*)();

constexpr char kBacklight[] = "/sys/class/disp/disp/attr/lcdbl";
// The golden entry of the library under test; without one every test fails at its start.
const panel_test::ExpectedPanel kNoPanel{};
const panel_test::ExpectedPanel& kPanel =
    panel_test::expected_panel() ? *panel_test::expected_panel() : kNoPanel;
const std::string kChannel = kPanel.channel ? kPanel.channel : "<no golden entry>";
const std::string kExport = std::string("echo ") +
                            (kPanel.channel_number ? kPanel.channel_number : "?") +
                            " > /sys/class/pwm/pwmchip0/export";
const std::string kPeriodFile = kChannel + "/period";
const std::string kDutyFile = kChannel + "/duty_cycle";

std::string attribute(const char* name) {
  return kit::boards::read_file(kChannel + "/" + name).value_or("<missing>");
}

std::string period_line(const char* ns) { return std::string("echo ") + ns + " > " + kPeriodFile; }
std::string duty_line(const char* ns) { return std::string("echo ") + ns + " > " + kDutyFile; }

struct Call {
  std::int32_t status;
  Lines commands;
};
Call run(Operation operation) {
  kit::boards::clear_logs();
  const std::int32_t status = operation();
  return {status, kit::boards::shell_commands()};
}

struct Level {
  const char* name;
  Operation operation;
  const char* period;
  const char* duty;
  bool exports;
};
const Level kLevels[] = {
    {"pwmLv1", pwmLv1, kPanel.levels[0].period, kPanel.levels[0].duty, false},
    {"pwmLv2", pwmLv2, kPanel.levels[1].period, kPanel.levels[1].duty, false},
    {"pwmLv3", pwmLv3, kPanel.levels[2].period, kPanel.levels[2].duty, true},
    {"pwmLv4", pwmLv4, kPanel.levels[3].period, kPanel.levels[3].duty, true},
    {"pwmLv5", pwmLv5, kPanel.levels[4].period, kPanel.levels[4].duty, true},
    {"pwmLv6", pwmLv6, kPanel.levels[5].period, kPanel.levels[5].duty, true},
};

Lines level_lines(const Level& level) {
  Lines lines;
  if (level.exports) lines.push_back(kExport);
  lines.push_back(period_line(level.period));
  lines.push_back(duty_line(level.duty));
  return lines;
}

class Levels : public testsupport::BoardTest {
 protected:
  void SetUp() override {
    ASSERT_NE(panel_test::expected_panel(), nullptr) << panel_test::kMissingPanel;
    testsupport::BoardTest::SetUp();
  }
};

TEST_F(Levels, BacklightWritesItsValueEveryTime) {
  const struct {
    Operation operation;
    const char* value;
  } cases[] = {{backlightLv0, "210"}, {backlightLv1, "175"}, {backlightLv2, "140"},
               {backlightLv3, "105"}, {backlightLv4, "70"},  {backlightLv5, "35"},
               {backlightLv6, "0"}};
  for (const auto& c : cases) {
    const std::string line = std::string("echo ") + c.value + " > " + kBacklight;
    for (int time = 0; time < 2; ++time) {
      const Call call = run(c.operation);
      EXPECT_EQ(call.status, 0) << line;
      EXPECT_EQ(call.commands, Lines{line});
      EXPECT_EQ(kit::boards::read_file(kBacklight), std::string(c.value) + "\n");
    }
  }
}

// The raw status system() gives: a refused redirection makes the shell exit nonzero, and
// that code sits in the high byte, not decoded.
void expect_raw_failure(std::int32_t status) {
  EXPECT_NE(status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 0) << status;
  EXPECT_NE(status, WEXITSTATUS(status)) << "status was decoded";
}

TEST_F(Levels, PwmChannelStory) {
  // Lv1 and Lv2 do not export: on a fresh channel both writes fail and nothing appears.
  for (const Level& level : {kLevels[0], kLevels[1]}) {
    const Call call = run(level.operation);
    expect_raw_failure(call.status);
    EXPECT_EQ(call.commands, level_lines(level)) << level.name;
    EXPECT_EQ(kit::boards::read_file(kPeriodFile), std::nullopt) << level.name;
  }

  const Lines init_lines{kExport, period_line(kPanel.setup.period), duty_line(kPanel.setup.duty),
                         "echo normal > " + kChannel + "/polarity",
                         "echo 0 > " + kChannel + "/enable"};
  Call call = run(pwmInit);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.commands, init_lines);
  for (const kit::boards::SysfsWrite& write : kit::boards::sysfs_writes())
    EXPECT_EQ(write.error, 0) << write.path;
  EXPECT_EQ(attribute("period"), std::string(kPanel.setup.period) + "\n");
  EXPECT_EQ(attribute("duty_cycle"), std::string(kPanel.setup.duty) + "\n");
  EXPECT_EQ(attribute("polarity"), "normal\n");
  EXPECT_EQ(attribute("enable"), "0\n");

  // A second export is refused by the PWM class; the later steps still run and succeed.
  call = run(pwmInit);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.commands, init_lines);
  const std::vector<kit::boards::SysfsWrite> writes = kit::boards::sysfs_writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front().path, "/sys/class/pwm/pwmchip0/export");
  EXPECT_NE(writes.front().error, 0);

  call = run(pwmLv4);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(attribute("enable"), "0\n") << "a level must not enable the output";

  call = run(pwmOn);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.commands, Lines{"echo 1 > " + kChannel + "/enable"});
  EXPECT_EQ(attribute("enable"), "1\n");

  // Every level after every other, in both directions, while the output is on.
  for (const Level& from : kLevels) {
    for (const Level& to : kLevels) {
      run(from.operation);
      call = run(to.operation);
      EXPECT_EQ(call.status, 0) << from.name << " -> " << to.name;
      EXPECT_EQ(call.commands, level_lines(to)) << to.name;
      EXPECT_EQ(attribute("period"), std::string(to.period) + "\n")
          << from.name << " -> " << to.name;
      EXPECT_EQ(attribute("duty_cycle"), std::string(to.duty) + "\n")
          << from.name << " -> " << to.name;
      EXPECT_EQ(attribute("enable"), "1\n") << to.name;
    }
  }
  EXPECT_EQ(attribute("polarity"), "normal\n");

  call = run(pwmOff);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.commands, Lines{"echo 0 > " + kChannel + "/enable"});
  EXPECT_EQ(attribute("enable"), "0\n");
}

}  // namespace
