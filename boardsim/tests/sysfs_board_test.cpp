// SPDX-License-Identifier: MIT
// The simulated sysfs classes against the kernel's rules, driven through plain shell lines
// as the kit drives them. Each test starts on a board reset to its state at boot.
#include <gtest/gtest.h>

#include <cerrno>

#include "boards/client/board.h"
#include "testsupport/board_fixture.h"
#include "testsupport/process.h"

namespace {

using testsupport::run_shell;

using Sysfs = testsupport::BoardTest;

// The first export succeeds, and the second must fail without disturbing the channel the first one
// created. The write log is what tells the two apart, as the shell passes on only a non-zero
// status.
TEST_F(Sysfs, SecondPwmExportIsRefusedBusyAndLogged) {
  EXPECT_EQ(run_shell("echo 0 > /sys/class/pwm/pwmchip0/export").status, 0);
  const auto second = run_shell("echo 0 > /sys/class/pwm/pwmchip0/export");
  EXPECT_NE(second.status, 0);
  // A failed write is reported by echo itself, while a path that can't be opened is reported by
  // the shell before echo runs, so this shows the write was made and refused.
  EXPECT_NE(second.err.find("echo"), std::string::npos) << second.err;

  const auto writes = kit::boards::sysfs_writes();
  // An ASSERT, because the lines below index both entries. The refused write is logged too, with
  // the newline echo appends.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].path, "/sys/class/pwm/pwmchip0/export");
  EXPECT_EQ(writes[0].value, "0\n");
  EXPECT_EQ(writes[0].error, 0);
  EXPECT_EQ(writes[1].value, "0\n");
  EXPECT_EQ(writes[1].error, EBUSY);
  // The refused export leaves the channel in place with its defaults: all zero, normal polarity.
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm0/period"), "0\n");
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm0/duty_cycle"), "0\n");
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm0/enable"), "0\n");
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm0/polarity"), "normal\n");
}

// A missing attribute fails when the shell opens the redirection, so no write happens and the log
// stays empty. Exporting makes the attributes appear and unexporting removes them again.
TEST_F(Sysfs, AttributesOfUnexportedChannelsAndLinesDoNotExist) {
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm2/period"), std::nullopt);
  EXPECT_NE(run_shell("echo 500000 > /sys/class/pwm/pwmchip0/pwm2/period").status, 0);
  EXPECT_NE(run_shell("echo 1 > /sys/class/gpio/gpio134/value").status, 0);
  EXPECT_TRUE(kit::boards::sysfs_writes().empty());  // nothing reached an attribute

  ASSERT_EQ(run_shell("echo 2 > /sys/class/pwm/pwmchip0/export").status, 0);
  EXPECT_TRUE(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm2/period"));
  ASSERT_EQ(run_shell("echo 2 > /sys/class/pwm/pwmchip0/unexport").status, 0);
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm2/period"), std::nullopt);
  // The unexport file itself still exists, so this write does reach it and is logged, with ENODEV
  // for a channel that is no longer exported.
  EXPECT_NE(run_shell("echo 2 > /sys/class/pwm/pwmchip0/unexport").status, 0);
  EXPECT_EQ(kit::boards::sysfs_writes().back().error, ENODEV);
}

// The rule is checked from both sides: duty_cycle may not rise above period, and period may not
// drop below duty_cycle.
TEST_F(Sysfs, DutyCycleNeverExceedsThePeriod) {
  ASSERT_EQ(run_shell("echo 3 > /sys/class/pwm/pwmchip0/export").status, 0);
  const std::string dir = "/sys/class/pwm/pwmchip0/pwm3/";
  struct Step {
    const char* line;
    int error;
  };
  // The order matters, as each step builds on the values left by the accepted ones. With period
  // 500000 and duty 200000, a duty of 500001 and a period of 199999 each miss by one, while a
  // period of 300000 still fits.
  const Step steps[] = {
      {"echo 150000 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle", EINVAL},  // period still 0
      {"echo 500000 > /sys/class/pwm/pwmchip0/pwm3/period", 0},
      {"echo 200000 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle", 0},
      {"echo 500001 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle", EINVAL},
      {"echo 199999 > /sys/class/pwm/pwmchip0/pwm3/period", EINVAL},
      {"echo 300000 > /sys/class/pwm/pwmchip0/pwm3/period", 0},
      {"echo 1 > /sys/class/pwm/pwmchip0/pwm3/enable", 0},
  };
  for (const Step& step : steps) {
    // The shell's status tells only success from failure; the log entry on the next line gives the
    // exact errno.
    EXPECT_EQ(run_shell(step.line).status != 0, step.error != 0) << step.line;
    EXPECT_EQ(kit::boards::sysfs_writes().back().error, step.error) << step.line;
  }
  // These are the last accepted values, so the refused writes changed nothing.
  EXPECT_EQ(kit::boards::read_file(dir + "period"), "300000\n");
  EXPECT_EQ(kit::boards::read_file(dir + "duty_cycle"), "200000\n");
  EXPECT_EQ(kit::boards::read_file(dir + "enable"), "1\n");
}

// One line goes through its whole life. It starts as an input reading 0, and its value can't be
// written (EPERM) until the direction is out.
TEST_F(Sysfs, GpioLinesFollowTheKernel) {
  ASSERT_EQ(run_shell("echo 137 > /sys/class/gpio/export").status, 0);
  EXPECT_EQ(kit::boards::read_file("/sys/class/gpio/gpio137/direction"), "in\n");
  EXPECT_EQ(kit::boards::read_file("/sys/class/gpio/gpio137/value"), "0\n");
  EXPECT_NE(run_shell("echo 1 > /sys/class/gpio/gpio137/value").status, 0);
  EXPECT_EQ(kit::boards::sysfs_writes().back().error, EPERM);
  EXPECT_NE(run_shell("echo 137 > /sys/class/gpio/export").status, 0);
  EXPECT_EQ(kit::boards::sysfs_writes().back().error, EBUSY);

  EXPECT_EQ(run_shell("echo out > /sys/class/gpio/gpio137/direction").status, 0);
  EXPECT_EQ(run_shell("echo 1 > /sys/class/gpio/gpio137/value").status, 0);
  EXPECT_EQ(kit::boards::read_file("/sys/class/gpio/gpio137/value"), "1\n");
  // Writing low to direction also sets the value, so the 1 written just before must now read 0.
  EXPECT_EQ(run_shell("echo low > /sys/class/gpio/gpio137/direction").status, 0);
  EXPECT_EQ(kit::boards::read_file("/sys/class/gpio/gpio137/value"), "0\n");

  EXPECT_EQ(run_shell("echo 137 > /sys/class/gpio/unexport").status, 0);
  EXPECT_EQ(kit::boards::read_file("/sys/class/gpio/gpio137/value"), std::nullopt);
  // A GPIO line that isn't exported gives EINVAL here, where a PWM channel gives ENODEV.
  EXPECT_NE(run_shell("echo 137 > /sys/class/gpio/unexport").status, 0);
  EXPECT_EQ(kit::boards::sysfs_writes().back().error, EINVAL);
}

// A refused word must leave the earlier brightness of 105 readable.
TEST_F(Sysfs, BacklightTakesADecimalValue) {
  EXPECT_EQ(run_shell("echo 105 > /sys/class/disp/disp/attr/lcdbl").status, 0);
  EXPECT_EQ(kit::boards::read_file("/sys/class/disp/disp/attr/lcdbl"), "105\n");
  EXPECT_NE(run_shell("echo bright > /sys/class/disp/disp/attr/lcdbl").status, 0);
  EXPECT_EQ(kit::boards::read_file("/sys/class/disp/disp/attr/lcdbl"), "105\n");
}

TEST_F(Sysfs, ShellCommandLinesAreLoggedByteForByte) {
  // These lines would expose any trimming or splitting in the log: a trailing blank, doubled
  // blanks, a newline inside one command, and a command of blanks only.
  const std::vector<std::string> lines = {"true", "insmod /etc/nothing.ko ",
                                          "echo 'two  blanks'\necho next", "  "};
  // The exit statuses are ignored on purpose, since only the logged text is compared.
  for (const std::string& line : lines) run_shell(line);
  EXPECT_EQ(kit::boards::shell_commands(), lines);
  // std::system returns a wait status with the exit code in its second byte, so exit 3 gives 768.
  // This shows that the code passes through and that the C library's own shell call is logged as
  // well.
  EXPECT_EQ(std::system("exit 3"), 3 << 8);
  EXPECT_EQ(kit::boards::shell_commands().back(), "exit 3");
}

}  // namespace
