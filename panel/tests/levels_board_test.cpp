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
#include "testsupport/board_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using Operation = std::int32_t (*)();

constexpr char kBacklight[] = "/sys/class/disp/disp/attr/lcdbl";
constexpr char kChannel[] = "/sys/class/pwm/pwmchip0/pwm1";
const std::string kExport = "echo 1 > /sys/class/pwm/pwmchip0/export";
const std::string kPeriodFile = std::string(kChannel) + "/period";
const std::string kDutyFile = std::string(kChannel) + "/duty_cycle";

std::string attribute(const char* name) {
  return board::read_file(std::string(kChannel) + "/" + name).value_or("<missing>");
}

std::string period_line(const char* ns) { return std::string("echo ") + ns + " > " + kPeriodFile; }
std::string duty_line(const char* ns) { return std::string("echo ") + ns + " > " + kDutyFile; }

struct Call {
  std::int32_t status;
  Lines commands;
};
Call run(Operation operation) {
  board::clear_logs();
  const std::int32_t status = operation();
  return {status, board::shell_commands()};
}

struct Level {
  const char* name;
  Operation operation;
  const char* period;
  const char* duty;
  bool exports;
};
const Level kLevels[] = {
    {"pwmLv1", pwmLv1, "500000", "200000", false}, {"pwmLv2", pwmLv2, "500000", "300000", false},
    {"pwmLv3", pwmLv3, "600000", "200000", true},  {"pwmLv4", pwmLv4, "600000", "300000", true},
    {"pwmLv5", pwmLv5, "600000", "400000", true},  {"pwmLv6", pwmLv6, "700000", "400000", true},
};

Lines level_lines(const Level& level) {
  Lines lines;
  if (level.exports) lines.push_back(kExport);
  lines.push_back(period_line(level.period));
  lines.push_back(duty_line(level.duty));
  return lines;
}

using Levels = testsupport::BoardTest;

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
      EXPECT_EQ(board::read_file(kBacklight), std::string(c.value) + "\n");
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
    EXPECT_EQ(board::read_file(kPeriodFile), std::nullopt) << level.name;
  }

  const Lines init_lines{kExport, period_line("600000"), duty_line("300000"),
                         "echo normal > " + std::string(kChannel) + "/polarity",
                         "echo 0 > " + std::string(kChannel) + "/enable"};
  Call call = run(pwmInit);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.commands, init_lines);
  for (const board::SysfsWrite& write : board::sysfs_writes())
    EXPECT_EQ(write.error, 0) << write.path;
  EXPECT_EQ(attribute("period"), "600000\n");
  EXPECT_EQ(attribute("duty_cycle"), "300000\n");
  EXPECT_EQ(attribute("polarity"), "normal\n");
  EXPECT_EQ(attribute("enable"), "0\n");

  // A second export is refused by the PWM class; the later steps still run and succeed.
  call = run(pwmInit);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.commands, init_lines);
  const std::vector<board::SysfsWrite> writes = board::sysfs_writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front().path, "/sys/class/pwm/pwmchip0/export");
  EXPECT_NE(writes.front().error, 0);

  call = run(pwmLv4);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(attribute("enable"), "0\n") << "a level must not enable the output";

  call = run(pwmOn);
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.commands, Lines{"echo 1 > " + std::string(kChannel) + "/enable"});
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
  EXPECT_EQ(call.commands, Lines{"echo 0 > " + std::string(kChannel) + "/enable"});
  EXPECT_EQ(attribute("enable"), "0\n");
}

}  // namespace
